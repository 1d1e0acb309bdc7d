// `--engine` on Linux: the engine's lock, socket and poll loop.
#pragma once

#include "app/build_info.h"

namespace ddns {

// The engine as the system's service (`--engine`): the cycles for the machine's store with no
// window and no session, the local channel for the faces, outcomes on standard error once per
// change. Ends with status 0 on SIGTERM; 1 when another engine keeps the same store or the
// channel cannot be opened.
int RunEngine(const BuildSettings& settings, int signalDescriptor);

}  // namespace ddns
