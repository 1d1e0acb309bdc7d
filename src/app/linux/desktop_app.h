// The Qt program: the window, the tray and the face, wired over the core library's parts.
#pragma once

#include "app/linux/desktop_start.h"

namespace ddns {

// The desktop program's window, tray and loop on Qt, from what its start has begun.
int RunDesktopApp(const DesktopStart& start);

}  // namespace ddns
