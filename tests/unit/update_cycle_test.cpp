#include "core/update_cycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings/settings_names.h"
#include "unit/fake_hive.h"

namespace ddns::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using ::testing::ElementsAre;

struct ToolRun {
    std::string commandLine;
    bool showErrors;
    std::optional<std::string> input;
    bool operator==(const ToolRun&) const = default;
};

class FakeRunner : public CommandRunner {
public:
    std::vector<ToolRun> runs;
    std::string scriptOutput;
    std::function<void()> duringUpdate;  // what the user does while curl runs
    std::string RunCommand(const std::string& commandLine, bool showErrors,
                           const std::optional<std::string>& input) override {
        if (commandLine.starts_with("script")) {
            return scriptOutput;
        }
        runs.push_back({commandLine, showErrors, input});
        if (auto action = std::exchange(duringUpdate, nullptr))
            action();
        return "";
    }
};

class FakeEcho : public AddressEcho {
public:
    std::optional<std::string> body;
    std::optional<std::string> Get(const std::string&) override { return body; }
};

class FakePlace : public ProcessPlace {
public:
    std::vector<std::string> chdirs;
    std::string ExecutablePath() override { return "/opt/ddns/client"; }
    std::string ExecutableFolder() override { return "/opt/ddns/"; }
    bool SetCurrentDirectory(const std::string& folder) override {
        chdirs.push_back(folder);
        return false;  // a failure is ignored
    }
};

// A periodic timer on a clock the test moves.
class FakeTicks : public TickSource {
public:
    milliseconds now{0};
    std::optional<std::pair<milliseconds, milliseconds>> running;  // start, period
    void Start(milliseconds period) override { running = {now, period}; }
    void Stop() override { running.reset(); }
    milliseconds NextTick() const {
        const auto [start, period] = *running;
        return start + ((now - start) / period + 1) * period;
    }
};

constexpr const char* kCurl = "curl --silent --digest --config - --data ";
constexpr const char* kUrl = " https://ddns.example/u/";

class UpdateCycleTest : public ::testing::Test {
protected:
    ClientConfig config;
    FakeHive hive;
    FakeRunner runner;
    FakeEcho echo;
    FakePlace place;
    FakeTicks ticks;
    IntervalTimer timer{ticks};
    AddressCheck check{config, hive, runner, echo, "http://echo.example/c/"};
    UpdateCommandBuilder builder{"curl", "https://ddns.example/u/"};
    UpdateCycle cycle{config, check, builder, runner, place, timer};

    void SetUp() override {
        config.FUsername = "bob";
        config.FPassword = "pw";
        hive.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
    }
    static ToolRun Standard(const std::string& body, const std::string& credentials = "bob:pw",
                            bool showErrors = true) {
        return {kCurl + std::string("\"") + body + "\"" + kUrl, showErrors,
                "user=\"" + credentials + "\"\n"};
    }
};

TEST_F(UpdateCycleTest, AnUnchangedAddressOnlyChecks) {
    echo.body = "1.1.1.1";
    cycle.UpdateDNS();
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_TRUE(place.chdirs.empty());
}

TEST_F(UpdateCycleTest, BuildsTheUpdateFromTheLiveConfiguration) {
    struct Case {
        const char* label;
        std::function<void(ClientConfig&)> setup;
        std::optional<std::string> echoBody;
        ToolRun expected;
        std::string scriptOutput = "3.3.3.3\n";
    };
    const Case cases[] = {
        {"changed, default", [](ClientConfig&) {}, "2.2.2.2", Standard("hn=-")},
        {"specific host",
         [](ClientConfig& c) {
             c.SetPostButton(PostButton::rbDefaultHostname, true);
             c.edtHostname = "home";
         },
         "2.2.2.2", Standard("hn=home")},
        {"specific host, empty field",
         [](ClientConfig& c) { c.SetPostButton(PostButton::rbDefaultHostname, true); }, "2.2.2.2",
         Standard("hn=")},
        {"script box, empty script: echo, address appended",
         [](ClientConfig& c) { c.chkCustomIPScript = true; }, "2.2.2.2",
         Standard("hn=-&IP=2.2.2.2")},
        {"script output with line break",
         [](ClientConfig& c) {
             c.chkCustomIPScript = true;
             c.edtCustomIpScript = "script";
             c.SetPostButton(PostButton::rbDefaultHostname, true);
             c.edtHostname = "home";
         },
         std::nullopt, Standard("hn=home&IP=3.3.3.3\n")},
        {"custom parameters",
         [](ClientConfig& c) {
             c.SetPostButton(PostButton::rbCustomPost, true);
             c.chkCustomIPScript = true;
             c.edtCustomIpScript = "script";
             c.edtCustomCommand = "-d ip=[IP]";
         },
         std::nullopt,
         {"curl -d ip=3.3.3.3\n", true, std::nullopt}},
        {"forced, unchanged", [](ClientConfig& c) { c.chkOverride = true; }, "1.1.1.1",
         Standard("hn=-")},
        {"forced, script unchanged",
         [](ClientConfig& c) {
             c.chkOverride = true;
             c.chkCustomIPScript = true;
             c.edtCustomIpScript = "script";
         },
         std::nullopt, Standard("hn=-&IP=1.1.1.1"), "1.1.1.1"},
        {"forced, no credentials: no check, empty values",
         [](ClientConfig& c) {
             c.chkOverride = true;
             c.FPassword.clear();
             c.chkCustomIPScript = true;
         },
         "9.9.9.9", Standard("hn=-&IP=", "bob:")},
        {"show errors off", [](ClientConfig& c) { c.FShowErrors = false; }, "2.2.2.2",
         Standard("hn=-", "bob:pw", false)},
    };
    for (const auto& c : cases) {
        config = ClientConfig{};
        config.FUsername = "bob";
        config.FPassword = "pw";
        hive.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
        runner.scriptOutput = c.scriptOutput;
        runner.runs.clear();
        place.chdirs.clear();
        echo.body = c.echoBody;
        c.setup(config);
        cycle.UpdateDNS();
        EXPECT_THAT(runner.runs, ElementsAre(c.expected)) << c.label;
        EXPECT_THAT(place.chdirs, ElementsAre("/opt/ddns/")) << c.label;
        EXPECT_FALSE(config.chkOverride) << c.label;
    }
}

TEST_F(UpdateCycleTest, AFailedUpdateIsNotRepeated) {
    echo.body = "2.2.2.2";
    cycle.UpdateDNS();
    cycle.UpdateDNS();
    EXPECT_EQ(runner.runs.size(), 1u) << "lastIP was stored before the update ran";
    EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP), Sz("2.2.2.2"));
}

TEST_F(UpdateCycleTest, RequestsDuringACycleRunOnceAfterItWithTheirOwnValues) {
    config.SetPostButton(PostButton::rbDefaultHostname, true);
    config.edtHostname = "first";
    echo.body = "2.2.2.2";
    runner.duringUpdate = [&] {
        config.edtHostname = "second";  // edited while curl runs
        config.chkOverride = true;      // then Save with override, a tick and "Update now"
        cycle.UpdateDNS();
        cycle.Timer1Timer();
        cycle.UpdateDNS();
        EXPECT_EQ(runner.runs.size(), 1u) << "nothing runs inside the waiting cycle";
    };
    cycle.UpdateDNS();
    EXPECT_THAT(runner.runs, ElementsAre(Standard("hn=first"), Standard("hn=second")))
        << "the forced update ran once, after the first";
    EXPECT_FALSE(config.chkOverride);
    EXPECT_FALSE(cycle.Running());
    cycle.UpdateDNS();
    EXPECT_EQ(runner.runs.size(), 2u) << "nothing left waiting";
}

TEST_F(UpdateCycleTest, IntervalsFollowTheTableAndOnlyAChangeRestartsTheCountdown) {
    for (auto [index, expected] : {std::pair{0, minutes(5)},
                                   {1, minutes(15)},
                                   {2, minutes(30)},
                                   {3, minutes(90)},
                                   {-1, minutes(15)},
                                   {7, minutes(15)}}) {
        config.ComboBox1 = index;
        cycle.ApplyInterval();
        EXPECT_EQ(timer.Interval(), expected) << index;
    }
    EXPECT_FALSE(ticks.running) << "before the timer is enabled the interval is only stored";

    config.SelectInterval(1);
    cycle.ApplyInterval();
    timer.SetEnabled(true);
    EXPECT_EQ(ticks.NextTick(), minutes(15));
    ticks.now = minutes(5);
    cycle.ApplyInterval();  // the same interval again
    EXPECT_EQ(ticks.NextTick(), minutes(15));
    config.SelectInterval(2);
    cycle.ApplyInterval();
    EXPECT_EQ(ticks.NextTick(), minutes(35)) << "one full new interval after the change";
    ticks.now = minutes(70);
    EXPECT_EQ(ticks.NextTick(), minutes(95)) << "periodic, from the last start";
}

}  // namespace
}  // namespace ddns::test
