// The first cycle's work on a thread of its own, against the real service and the real curl.
#include "app/early_cycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/local_service.h"
#include "integration/raw_server.h"
#include "platform/posix/place_posix.h"
#include "platform/posix/process_posix.h"
#include "platform/posix/tcp_connector_posix.h"
#include "settings/password_codec.h"
#include "settings/settings_names.h"
#include "settings/settings_store.h"
#include "unit/fake_hive.h"
#include "unit/fake_interfaces.h"
#include "unit/fake_parts.h"
#include "unit/fake_protection.h"
#include "unit/plain_wait.h"

namespace ddns::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Kind = RawServer::Action::Kind;

class CountingPump : public MessagePump {
public:
    int calls = 0;
    void ProcessMessages() override { ++calls; }
};

class EarlyCycleTest : public ::testing::Test {
protected:
    LocalService service{{"--account=demo:demo-pass", "--host=demo:home.example"}};
    RawServer echoServer;
    FakeHive hive;
    FakeProtection protection;
    FakeEntries entries;
    PosixPlace place;
    PosixProcessStarter starter;
    TcpConnector connector;
    FakeInterfaces interfaces;
    CountingPump pump;

    void StoreAccount(const std::string& user) {
        ClientConfig config;
        config.FUsername = user;
        config.FPassword = "demo-pass";
        PasswordCodec codec(protection);
        SettingsStore(hive, codec).SaveSettings(config);
        hive.Put(kSettingsKey, names::lastIP, Sz("192.0.2.1"));
    }
    std::unique_ptr<EarlyCycle> Begin(const std::string& echoUrl) {
        return EarlyCycle::Begin({hive, protection, entries, place, starter, connector, interfaces,
                                  "curl", echoUrl, service.UpdateUrl()});
    }
    std::string StoredLastIP() const {
        const RegValue* value = hive.Get(kSettingsKey, names::lastIP);
        return value ? value->data.substr(0, value->data.find('\0')) : "";
    }
};

TEST_F(EarlyCycleTest, SendsTheUpdateOnItsOwnAndHandsOverItsSession) {
    StoreAccount("demo");
    echoServer.Queue({Kind::Reply,
                      "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n"
                      "Set-Cookie: visit=1; path=/\r\n\r\n203.0.113.7"});
    const auto early = Begin(echoServer.Url());
    ASSERT_TRUE(early);
    ASSERT_TRUE(early->WaitFor(std::chrono::seconds(20)));
    // The standard update names no address: the service takes the caller's.
    EXPECT_THAT(service.Updates(), ElementsAre("demo\thome.example\t127.0.0.1"));

    const CycleOutcome outcome = early->Finish(pump, [] { return false; });
    EXPECT_EQ(outcome.kind, CycleOutcome::Kind::Updated);
    EXPECT_EQ(outcome.address, "203.0.113.7");
    EXPECT_EQ(StoredLastIP(), "203.0.113.7");

    // The program's own client goes on with the cookie and the open connection, and waits on
    // it as the program does: a silent answer there ends when the program's wait gives up.
    PlainWait wait;
    HttpClient later(connector, wait);
    later.TakeSession(early->echo());
    echoServer.Queue({Kind::Reply, "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0.113.7"});
    EXPECT_EQ(later.Get(echoServer.Url()).body, "203.0.113.7");
    ASSERT_EQ(echoServer.Requests().size(), 2u);
    EXPECT_THAT(echoServer.Requests()[1], HasSubstr("Cookie: visit=1\r\n"));
    EXPECT_EQ(echoServer.connections(), 1);

    echoServer.Queue({Kind::Silent, ""});
    wait.goOn = [&wait, stopAt = wait.slices + 2] { return wait.slices < stopAt; };
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(later.Get(echoServer.Url()).body);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
}

// The program ends while the echo is silent: the wait handles messages, gives up within its
// next look, sends nothing and keeps the change for the next start.
TEST_F(EarlyCycleTest, GivesUpWhenTheProgramEndsWhileTheCheckWaits) {
    StoreAccount("demo");
    echoServer.Queue({Kind::Silent, ""});
    const auto early = Begin(echoServer.Url());
    ASSERT_TRUE(early);
    const auto started = std::chrono::steady_clock::now();
    early->Finish(pump, [this] { return pump.calls >= 3; });
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_GE(pump.calls, 3);
    EXPECT_TRUE(service.Updates().empty());
    EXPECT_EQ(StoredLastIP(), "192.0.2.1");
}

// With nothing to update, or on a first run whose window asks for an account, the first cycle
// runs with the window as any other.
TEST_F(EarlyCycleTest, BeginsNothingWithoutAnAccount) {
    EXPECT_FALSE(Begin(echoServer.Url())) << "first run";
    StoreAccount("");
    EXPECT_FALSE(Begin(echoServer.Url())) << "no user name";
    StoreAccount("demo");
    protection.machine = "m2";  // the password was protected on another machine
    EXPECT_FALSE(Begin(echoServer.Url())) << "a password this machine cannot read";
    EXPECT_EQ(echoServer.connections(), 0);
}

}  // namespace
}  // namespace ddns::test
