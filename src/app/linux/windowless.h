// The program with no window when its module cannot be loaded: lines on standard error.
#pragma once

#include "app/linux/desktop_start.h"

namespace ddns {

// The program without its window, when the window's module cannot be loaded: the cycles go on
// by the timers, the system's events and the termination signals, with the status and any
// error told on standard error, until asked to end.
int RunWithoutWindow(const DesktopStart& start);

}  // namespace ddns
