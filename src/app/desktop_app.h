#pragma once

#include <string>

namespace ddns {

// What a build fixes: the service's two endpoints and the machine-wide folders.
struct BuildSettings {
    std::string addressEchoUrl;
    std::string updateUrl;
    std::string machineDir;
    std::string autostartDir;
};

// The whole program: start-up, the message loop, the end. Returns the exit status.
int RunDesktopApp(int argc, char** argv, const BuildSettings& settings);

}  // namespace ddns
