#pragma once

#include <string>

#include "app/build_info.h"

namespace ddns {

// The program's start: it makes sure that it is the one running copy, begins the first cycle
// at once, and loads its window from `desktopModule` once that cycle is done or has taken
// kWindowWait, so that Qt's loading neither delays the update nor competes with it.
int StartDesktop(int argc, char** argv, const BuildSettings& settings,
                 const std::string& desktopModule);

}  // namespace ddns
