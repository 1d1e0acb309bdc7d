#pragma once

#include "app/build_info.h"

namespace ddns {

// The whole program: start-up, the message loop, the end. Returns the exit status.
int RunDesktopApp(int argc, char** argv, const BuildSettings& settings);

}  // namespace ddns
