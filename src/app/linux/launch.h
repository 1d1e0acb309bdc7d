// The Linux start-up: single instance, signals, the early first cycle, then the window's module.
#pragma once

#include "app/build_info.h"

namespace ddns {

// The program's start: it makes sure that it is the one running copy, begins the first cycle
// at once, and loads its window's module (found beside this library) once that cycle is done or
// has taken kWindowWait, so that Qt's loading neither delays the update nor competes with it.
// Without the module it goes on without a window.
int StartDesktop(int argc, char** argv, const BuildSettings& settings);

}  // namespace ddns
