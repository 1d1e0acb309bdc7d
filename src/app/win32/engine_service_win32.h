// `--service` on Windows: the engine under the Service Control Manager, and its installation.
#pragma once

#include "platform/win32/engine_pipe_server.h"  // kEngineServiceName

namespace ddns {

// `--service`: the engine under the Service Control Manager, with nobody logged in. Answers
// whether the manager ran it (false: the program was not started as a service).
bool RunEngineService();
// `--install-service` / `--uninstall-service`, run by the installer as an administrator: the
// service registered (automatic start, as the local service account, which may then read and
// write the settings key) and started; stopped and removed. Exit status 0 when done, else 1
// with the reason on standard error.
int InstallEngineService();
int UninstallEngineService();

}  // namespace ddns
