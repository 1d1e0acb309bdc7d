// What a build fixes: the service's endpoints, the machine's folders, the engine's socket and user.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace ddns {

// Whether the program asks the local network's gateway for its own address: always, or, in the
// local build that the tests run on machines whose gateway is not theirs, only when the
// environment says DDNS_ASK_GATEWAY=1 (a test that makes its own gateway).
enum class GatewayAsking { Always, WhenTold };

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
    GatewayAsking gatewayAsking = GatewayAsking::Always;

    bool AsksGateway() const {
        const char* told = std::getenv("DDNS_ASK_GATEWAY");
        return gatewayAsking == GatewayAsking::Always || (told && std::string_view(told) == "1");
    }
};

}  // namespace ddns
