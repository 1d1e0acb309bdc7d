// The engine's socket as a one-shot client uses it: a request sent just before the client hangs
// up is still the engine's to act on.
#include "platform/posix/engine_socket_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "integration/temp_dir.h"

namespace ddns::test {
namespace {

class AskedCycles : public EngineRequests {
public:
    std::vector<bool> asked;  // forced or not
    void CycleAsked(bool forced) override { asked.push_back(forced); }
    void SaveAnnounced(bool) override {}
    std::optional<std::string> SettingsHanded(const SettingsValues&, bool) override {
        return std::nullopt;
    }
    void EditsHanded(const SettingsValues&) override {}
    void EditsWithdrawn() override {}
};

// Connected, its request sent and the socket closed, all before the engine serves: the engine
// still reads what came before the end.
TEST(EngineSocketServer, ARequestSentJustBeforeTheClientHangsUpIsActedOn) {
    TempDir dir;
    AskedCycles engine;
    EngineSocketServer server(engine, dir.path(), [] { return std::string(); });
    const std::string path = dir.path() + "/engine.sock";
    ASSERT_EQ(server.Listen(path), std::nullopt);

    const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    server.Serve();  // accepts it
    ASSERT_EQ(::send(client, "update\n", 7, MSG_NOSIGNAL), 7);
    ::close(client);
    server.Serve();
    server.Serve();
    EXPECT_EQ(engine.asked, std::vector<bool>{false});
}

}  // namespace
}  // namespace ddns::test
