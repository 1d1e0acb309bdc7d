// The whole job: the cycle with the real runner, HTTP client, hive file and curl posting to the
// local service over HTTPS. A shim named curl beside this program notes curl's arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/command_line.h"
#include "core/cycle_error_box.h"
#include "core/update_cycle.h"
#include "integration/local_service.h"
#include "platform/posix/place_posix.h"
#include "platform/posix/process_posix.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/tcp_connector_posix.h"
#include "settings/registry.h"
#include "settings/settings_names.h"
#include "unit/fake_parts.h"
#include "unit/plain_wait.h"

namespace ddns::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kPassword = "p\"a\\ss word";

class EndToEnd : public ::testing::Test {
protected:
    LocalService service{
        {"--account=bob:" + kPassword, "--host=bob:home.example", "--host=bob:other.example"}};
    TempDir work;
    HiveFile hive{work / "machine"};
    ClientConfig config;
    PosixProcessStarter starter;
    NoPump pump;
    RecordingBox box;
    CycleErrorBox cycleBox{box, config};
    ProcessCommandRunner runner{starter, pump};
    TcpConnector connector;
    PlainWait wait;
    HttpClient http{connector, wait};
    AddressCheck check{config, hive, runner, http, service.EchoUrl()};
    UpdateCommandBuilder builder{"curl", service.UpdateUrl()};
    PosixPlace place;
    NoTicks ticks;
    NoTicks retryTicks;
    IntervalTimer timer{ticks};
    UpdateCycle cycle{config, check, builder, runner, place, timer, {retryTicks}};

    void SetUp() override {
        cycleBox.Attach(cycle);
        cycle.Listen(cycleBox);
        ::setenv("DDNS_CURL_ARGS", (work / "curl-args").c_str(), 1);
        config.FUsername = "bob";
        config.FPassword = kPassword;
        SetEcho("203.0.113.5");
    }
    void SetEcho(const std::string& body) { service.SetEcho(body); }
    std::string LastIP() {
        TRegistry reg(hive);
        reg.OpenKey(kSettingsKey, false);
        return reg.ReadString(names::lastIP);
    }
    int CurlRuns() {
        const std::string log = ReadFile(work / "curl-args");
        int runs = 0;
        for (auto pos = log.find("--- run"); pos != std::string::npos;
             pos = log.find("--- run", pos + 1))
            ++runs;
        return runs;
    }
    std::string MakeScript(const std::string& output) {
        const std::string path = work / "my ip.sh";
        WriteFile(path, "#!/bin/sh\nprintf '" + output + "'\n");
        ::chmod(path.c_str(), 0755);
        return "\"" + path + "\"";
    }
};

TEST_F(EndToEnd, EachPostModeReachesTheService) {
    cycle.UpdateDNS();  // Default: the service takes the caller's address
    SetEcho("203.0.113.6");
    config.SetPostButton(PostButton::rbDefaultHostname, true);
    config.edtHostname = "other.example";
    cycle.UpdateDNS();
    config.chkCustomIPScript = true;
    config.edtCustomIpScript = MakeScript("198.51.100.7\\n");
    cycle.UpdateDNS();
    config.SetPostButton(PostButton::rbCustomPost, true);
    // In this mode the user's parameters carry their own login.
    config.edtCustomCommand = "--silent --digest --user " + QuoteArgument("bob:" + kPassword) +
                              " --data hn=home.example&IP=[ip] " + service.UpdateUrl();
    config.edtCustomIpScript = MakeScript("198.51.100.8");
    cycle.UpdateDNS();

    EXPECT_THAT(service.Updates(),
                ElementsAre("bob\thome.example\t127.0.0.1", "bob\tother.example\t127.0.0.1",
                            "bob\tother.example\t198.51.100.7", "bob\thome.example\t198.51.100.8"));
    EXPECT_TRUE(box.shown.empty());
    EXPECT_EQ(LastIP(), "198.51.100.8");
}

TEST_F(EndToEnd, ThePasswordTravelsOnlyOnStandardInput) {
    cycle.UpdateDNS();
    ASSERT_THAT(service.Updates(), ElementsAre("bob\thome.example\t127.0.0.1"));
    const std::string args = ReadFile(work / "curl-args");
    EXPECT_EQ(args, "--- run\n--silent\n--digest\n--config\n-\n--data\nhn=-\n" +
                        service.UpdateUrl() + "\n");
    EXPECT_THAT(args, Not(HasSubstr("a\\ss")));
    EXPECT_THAT(args, Not(HasSubstr("bob")));
}

TEST_F(EndToEnd, ServiceErrorsReachTheBoxOnlyWhenShowingErrors) {
    config.SetPostButton(PostButton::rbDefaultHostname, true);
    config.edtHostname = "not-mine.example";
    cycle.UpdateDNS();
    EXPECT_THAT(box.shown,
                ElementsAre("ERROR: 'not-mine.example' is not a host of account 'bob'\n"));
    config.FShowErrors = false;
    config.chkOverride = true;
    cycle.UpdateDNS();
    EXPECT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(CurlRuns(), 2);
}

TEST_F(EndToEnd, ARefusedUpdateIsNotRepeatedAndAnUnchangedAddressSendsNothing) {
    config.FPassword = "wrong";
    cycle.UpdateDNS();
    EXPECT_THAT(box.shown, ElementsAre("ERROR: bad login for account 'bob'\n"));
    EXPECT_EQ(LastIP(), "203.0.113.5") << "the service answered: not sent again";
    cycle.UpdateDNS();
    EXPECT_EQ(CurlRuns(), 1) << "no change, no curl";

    config.FPassword = kPassword;
    config.chkOverride = true;
    cycle.UpdateDNS();
    EXPECT_FALSE(config.chkOverride);
    cycle.UpdateDNS();
    EXPECT_EQ(CurlRuns(), 2) << "the forced update ran once";
    EXPECT_THAT(service.Updates(), ElementsAre("bob\thome.example\t127.0.0.1"));
}

// The service is down just when the address changes: curl cannot connect. Nothing is lost:
// the next cycle after it is back sends the change.
TEST_F(EndToEnd, AnUpdateThatCouldNotBeDeliveredIsSentAtTheNextCycle) {
    config.chkCustomIPScript = true;
    config.edtCustomIpScript = MakeScript("198.51.100.20");
    cycle.UpdateDNS();
    service.Stop();
    config.edtCustomIpScript = MakeScript("198.51.100.21");
    cycle.UpdateDNS();
    EXPECT_EQ(CurlRuns(), 2);
    EXPECT_EQ(LastIP(), "198.51.100.20") << "put back: the change was not delivered";
    EXPECT_TRUE(box.shown.empty()) << "curl without an answer prints nothing";
    service.Start();
    cycle.UpdateDNS();
    cycle.UpdateDNS();
    EXPECT_EQ(CurlRuns(), 3) << "sent once more, then nothing";
    EXPECT_THAT(service.Updates(), ElementsAre("bob\thome.example\t198.51.100.20",
                                               "bob\thome.example\t198.51.100.21"));
    EXPECT_EQ(LastIP(), "198.51.100.21");
}

// A curl by a name found neither beside the program nor on the path: the shim beside the
// program stays where every case, running side by side, finds it.
TEST_F(EndToEnd, AMissingCurlIsShownAndTheUpdateIsSentOnceItIsThere) {
    UpdateCommandBuilder absentCurl{"curl-absent", service.UpdateUrl()};
    UpdateCycle withoutCurl{config, check, absentCurl, runner, place, timer, {retryTicks}};
    withoutCurl.Listen(cycleBox);
    withoutCurl.UpdateDNS();
    EXPECT_THAT(box.shown, ElementsAre("Could not start \"curl-absent\": it was not found."));
    EXPECT_NE(LastIP(), "203.0.113.5");
    cycle.UpdateDNS();
    EXPECT_THAT(service.Updates(), ElementsAre("bob\thome.example\t127.0.0.1"));
}

// A script that prints part of an address and hangs is ended at the bound; what it printed is
// no address.
TEST_F(EndToEnd, AScriptEndedAtTheTimeBoundReportsNothing) {
    ProcessCommandRunner bounded{starter, pump, std::chrono::milliseconds(1000)};
    AddressCheck boundedCheck{config, hive, bounded, http, service.EchoUrl()};
    const std::string script = work / "slow ip.sh";
    WriteFile(script, "#!/bin/sh\nprintf '198.51.'\nsleep 60\n");
    ::chmod(script.c_str(), 0755);
    cycle.UpdateDNS();
    ASSERT_EQ(LastIP(), "203.0.113.5");
    for (bool forced : {false, true}) {
        config.chkOverride = forced;
        EXPECT_EQ(boundedCheck.Check("\"" + script + "\"").address, "") << forced;
    }
    EXPECT_EQ(LastIP(), "203.0.113.5");
}

// An echo answer travels in the update only in this one case: the script box ticked with an
// empty script. Plain HTTP lets anyone on the path write it, so only an address is taken.
TEST_F(EndToEnd, AnEchoAnswerAddsNoCurlArgumentAndNoFormField) {
    config.chkCustomIPScript = true;
    config.SetPostButton(PostButton::rbCustomPost, true);
    config.edtCustomCommand = "--silent --digest --user " + QuoteArgument("bob:" + kPassword) +
                              " --data hn=home.example&IP=[IP] " + service.UpdateUrl();
    const std::string planted = work / "planted";
    SetEcho("198.51.100.30 -o " + planted + " --url http://127.0.0.1:1/");
    cycle.UpdateDNS();
    config.SetPostButton(PostButton::rbDefault, true);
    SetEcho("198.51.100.31&hn=other.example");
    cycle.UpdateDNS();
    EXPECT_EQ(CurlRuns(), 0);
    EXPECT_TRUE(ReadFile(planted).empty());
    EXPECT_EQ(LastIP(), "");  // untouched: still the default

    SetEcho("198.51.100.32");
    cycle.UpdateDNS();
    EXPECT_THAT(service.Updates(), ElementsAre("bob\thome.example\t198.51.100.32"));
}

}  // namespace
}  // namespace ddns::test
