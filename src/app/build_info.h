// What a build fixes: the service's endpoints, the machine's folders, the engine's socket and user.
#pragma once

#include <string>

namespace ddns {

// What a build fixes: the service's two endpoints, the machine-wide folders, the name of a
// user's own store (a folder of the user's XDG state folder), and where the engine that runs
// for the machine's store listens for its faces, and the system user it runs as.
struct BuildSettings {
    std::string addressEchoUrl;
    std::string updateUrl;
    std::string machineDir;
    std::string autostartDir;
    std::string userStoreName;
    std::string engineSocket;
    std::string engineUser;
};

}  // namespace ddns
