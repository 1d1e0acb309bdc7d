// The whole job on Windows: the cycle with the Win32 runner, registry and Winsock, and a real
// curl.exe beside this program posting to the local service over HTTPS with digest login. The
// script that runs it starts the service and says where it is:
//   DDNS_ECHO_URL, DDNS_UPDATE_URL  the service's two endpoints
//   DDNS_SERVICE_DIR                its folder, holding the echo file and the updates record
// and trusts the service's certificate through CURL_CA_BUNDLE.
#include "platform/win32/windows_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/command_line.h"
#include "core/cycle_error_box.h"
#include "core/update_cycle.h"
#include "platform/win32/place_win32.h"
#include "platform/win32/process_win32.h"
#include "platform/win32/registry_win32.h"
#include "platform/win32/tcp_connector_win32.h"
#include "settings/registry.h"
#include "settings/settings_names.h"
#include "unit/fake_parts.h"
#include "unit/plain_wait.h"

namespace ddns::test {
namespace {

using ::testing::ElementsAre;

const std::string kPassword = "p\"a\\ss word#";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

class CurlEndToEnd : public ::testing::Test {
protected:
    std::string serviceDir = Env("DDNS_SERVICE_DIR");
    Win32RegistryHive hive{"Software\\DdnsCurlTests\\"};
    ClientConfig config;
    Win32ProcessStarter starter;
    NoPump pump;
    RecordingBox box;
    CycleErrorBox cycleBox{box, config};
    ProcessCommandRunner runner{starter, pump};
    Win32TcpConnector connector;
    PlainWait wait;
    HttpClient http{connector, wait};
    AddressCheck check{config, hive, runner, http, Env("DDNS_ECHO_URL")};
    UpdateCommandBuilder builder{"curl.exe", Env("DDNS_UPDATE_URL")};
    Win32Place place;
    NoTicks ticks;
    NoTicks retryTicks;
    IntervalTimer timer{ticks};
    UpdateCycle cycle{config, check, builder, runner, place, timer, {retryTicks}};

    void SetUp() override {
        cycleBox.Attach(cycle);
        cycle.Listen(cycleBox);
        ASSERT_FALSE(serviceDir.empty()) << "run through curl_e2e_test.sh";
        HKEY software = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                          &software) == ERROR_SUCCESS) {
            RegDeleteTreeA(software, "DdnsCurlTests");
            RegCloseKey(software);
        }
        std::remove((serviceDir + "\\updates").c_str());
        config.FUsername = "bob";
        config.FPassword = kPassword;
        SetEcho("203.0.113.5");
    }
    void SetEcho(const std::string& body) {
        std::ofstream(serviceDir + "\\echo", std::ios::binary) << body;
    }
    // The accepted updates, "user<TAB>host<TAB>address" each.
    std::vector<std::string> Updates() {
        std::vector<std::string> updates;
        std::istringstream in(ReadAll(serviceDir + "\\updates"));
        for (std::string line; std::getline(in, line);) {
            updates.push_back(line.substr(line.find('\t') + 1));
        }
        return updates;
    }
    std::string Script(const std::string& name, const std::string& output) {
        const std::string path = place.ExecutableFolder() + name;
        std::ofstream(path) << "@echo off\r\necho " << output << "\r\n";
        return "\"" + path + "\"";
    }
};

TEST_F(CurlEndToEnd, EachPostModeReachesTheServiceAndThePasswordLogsIn) {
    cycle.UpdateDNS();  // Default: the service takes the caller's address
    SetEcho("203.0.113.6");
    config.SetPostButton(PostButton::rbDefaultHostname, true);
    config.edtHostname = "other.example";
    cycle.UpdateDNS();
    config.chkCustomIPScript = true;
    config.edtCustomIpScript = Script("ip one.bat", "198.51.100.7");
    cycle.UpdateDNS();
    config.SetPostButton(PostButton::rbCustomPost, true);
    // In this mode the user's parameters carry their own login.
    config.edtCustomCommand = "--silent --digest --user " + QuoteArgument("bob:" + kPassword) +
                              " --data hn=home.example&IP=[ip] " + Env("DDNS_UPDATE_URL");
    config.edtCustomIpScript = Script("ip two.bat", "198.51.100.8");
    cycle.UpdateDNS();
    // A batch script's echo ends its line with CR LF; the service takes the address before it.
    EXPECT_THAT(Updates(),
                ElementsAre("bob\thome.example\t127.0.0.1", "bob\tother.example\t127.0.0.1",
                            "bob\tother.example\t198.51.100.7", "bob\thome.example\t198.51.100.8"));
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(CurlEndToEnd, AnErrorAnswerOpensTheBoxOnlyWhenShowingErrors) {
    config.SetPostButton(PostButton::rbDefaultHostname, true);
    config.edtHostname = "not-mine.example";
    cycle.UpdateDNS();
    EXPECT_THAT(box.shown,
                ElementsAre("ERROR: 'not-mine.example' is not a host of account 'bob'\n"));
    config.FShowErrors = false;
    config.chkOverride = true;
    cycle.UpdateDNS();
    EXPECT_EQ(box.shown.size(), 1u);
    EXPECT_TRUE(Updates().empty());
}

// Quotes in the address text travel inside the form field, as data: they end no argument.
TEST_F(CurlEndToEnd, AnAddressWithQuotesReachesTheServiceAsDataOnly) {
    config.chkCustomIPScript = true;
    config.edtCustomIpScript = Script("odd ip.bat", "198.51.100.9\" --url http://127.0.0.1:1/ \"x");
    cycle.UpdateDNS();
    // The service got the whole text as the address, and curl went nowhere else.
    EXPECT_THAT(box.shown, ElementsAre("ERROR: malformed address '198.51.100.9\" --url "
                                       "http://127.0.0.1:1/ \"x'\n"));
    EXPECT_TRUE(Updates().empty());
}

TEST_F(CurlEndToEnd, AForcedUpdateOfAnUnchangedAddressRunsOnce) {
    cycle.UpdateDNS();
    cycle.UpdateDNS();
    EXPECT_EQ(Updates().size(), 1u) << "no change, no update";
    config.chkOverride = true;
    cycle.UpdateDNS();
    EXPECT_FALSE(config.chkOverride);
    cycle.UpdateDNS();
    EXPECT_EQ(Updates().size(), 2u) << "the forced update ran once";
}

}  // namespace
}  // namespace ddns::test
