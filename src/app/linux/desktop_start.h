#pragma once

#include "app/build_info.h"
#include "app/early_cycle.h"
#include "app/linux/single_instance.h"

namespace ddns {

// What the program has begun when it loads its window's module, and hands over to it.
struct DesktopStart {
    int argc = 0;
    char** argv = nullptr;
    const BuildSettings* settings = nullptr;
    SingleInstanceGuard* guard = nullptr;  // registered: this is the one running copy
    int signalDescriptor = -1;             // readable once asked to end; -1 when not watched
    EarlyCycle* early = nullptr;           // the first cycle's work, when it was begun
};

// The module's one entry point, looked up by this name.
inline constexpr const char* kDesktopEntryName = "ddns_run_desktop";
using DesktopEntry = int (*)(const DesktopStart*);

}  // namespace ddns
