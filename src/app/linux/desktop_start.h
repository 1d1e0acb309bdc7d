// What the start-up has begun when it hands over to the window's module.
#pragma once

#include "app/early_cycle.h"
#include "app/linux/posix_system.h"
#include "app/linux/single_instance.h"
#include "platform/posix/engine_socket_client.h"

namespace ddns {

// What the program has begun when it shows its window, and hands over to it. Everything it
// points to is the core library's, made once.
struct DesktopStart {
    int argc = 0;
    char** argv = nullptr;
    PosixSystem* system = nullptr;
    SingleInstanceGuard* guard = nullptr;  // registered: this is the one running copy
    int signalDescriptor = -1;             // readable once asked to end; -1 when not watched
    EarlyCycle* early = nullptr;           // the first cycle's work, when it was begun
    EngineSocketClient* engine = nullptr;  // to the machine's engine, connected when it runs
};

// The window's module is found beside the core library under this name, and its one entry
// point under the name below.
inline constexpr const char* kDesktopModuleName = "varkel-ddns-client-desktop.so";
inline constexpr const char* kDesktopEntryName = "ddns_run_desktop";
using DesktopEntry = int (*)(const DesktopStart*);

}  // namespace ddns
