#include "core/update_cycle.h"

#include <deque>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/cycle_error_box.h"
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
    std::function<void()> duringUpdate;       // what the user does while curl runs
    std::deque<CommandResult> updateResults;  // how the next updates end; delivered when empty
    ErrorBox* box = nullptr;                  // shows "ERROR:" output as the real runner does
    CommandResult Run(const std::string& commandLine, bool showErrors,
                      const std::optional<std::string>& input) override {
        if (commandLine.starts_with("script")) {
            return {CommandResult::End::Exited, 0, scriptOutput};
        }
        runs.push_back({commandLine, showErrors, input});
        if (auto action = std::exchange(duringUpdate, nullptr))
            action();
        CommandResult result{CommandResult::End::Exited, 0, "OK"};
        if (!updateResults.empty()) {
            result = updateResults.front();
            updateResults.pop_front();
        }
        if (box && showErrors && result.HoldsErrorMarker()) {
            box->ShowError(result.output);
        }
        return result;
    }
};

// An error box on screen: what happens while it waits for OK is the test's.
class WaitingBox : public ErrorBox {
public:
    std::function<void()> whileOpen;
    std::vector<std::string> shown;
    void ShowError(const std::string& message) override {
        shown.push_back(message);
        if (auto action = std::exchange(whileOpen, nullptr))
            action();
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
    // The runner shows "ERROR:" output in `screen`, through the cycles' box.
    void ShowErrorsIn(ErrorBox& screen) {
        cycleBox.emplace(screen);
        cycleBox->Attach(cycle);
        runner.box = &*cycleBox;
    }
    std::optional<CycleErrorBox> cycleBox;

    // A cycle whose update is refused, with `action` run while its error box is open and the
    // address has changed again.
    void WhileARefusalIsShown(const std::function<void()>& action) {
        ShowErrorsIn(refusalScreen);
        echo.body = "2.2.2.2";
        runner.updateResults = {{CommandResult::End::Exited, 0, "ERROR: refused\n"}};
        refusalScreen.whileOpen = [&] {
            echo.body = "3.3.3.3";
            action();
        };
        cycle.UpdateDNS();
    }
    WaitingBox refusalScreen;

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

TEST_F(UpdateCycleTest, AnUpdateThatDidNotReachTheServiceIsSentAgain) {
    using End = CommandResult::End;
    const std::pair<const char*, CommandResult> failures[] = {
        {"curl missing", {End::NotStarted, -1, ""}},
        {"curl failed", {End::Exited, 7, ""}},
        {"ended at the time bound", {End::TimeLimit, -1, ""}},
        {"output past the cap", {End::OutputLimit, -1, "<html>"}},
        {"a refusal that asks to be sent later",
         {End::Exited, 0, "ERROR: the DNS server did not answer; try again later\n"}},
    };
    for (const auto& [label, failure] : failures) {
        hive.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
        runner.runs.clear();
        echo.body = "2.2.2.2";
        runner.updateResults = {failure};
        cycle.UpdateDNS();
        EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP), Sz("1.1.1.1")) << label;
        cycle.UpdateDNS();
        EXPECT_EQ(runner.runs.size(), 2u) << label << ": sent again at the next trigger";
        EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP), Sz("2.2.2.2")) << label;
        cycle.UpdateDNS();
        EXPECT_EQ(runner.runs.size(), 2u) << label << ": once delivered, not again";
    }
}

TEST_F(UpdateCycleTest, ARefusalTheServiceAnsweredIsNotRepeated) {
    echo.body = "2.2.2.2";
    runner.updateResults = {{CommandResult::End::Exited, 0, "ERROR: bad login\n"}};
    cycle.UpdateDNS();
    cycle.UpdateDNS();
    EXPECT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP), Sz("2.2.2.2"));
}

TEST_F(UpdateCycleTest, AFailedForcedUpdateOfAnUnchangedAddressLeavesLastIPAlone) {
    echo.body = "1.1.1.1";
    config.chkOverride = true;
    runner.updateResults = {{CommandResult::End::NotStarted, -1, ""}};
    cycle.UpdateDNS();
    EXPECT_EQ(runner.runs.size(), 1u);
    EXPECT_FALSE(config.chkOverride);
    EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP), Sz("1.1.1.1"));
}

// A box nobody closes: three ticks come while it is open, and the address changes after the
// first.
TEST_F(UpdateCycleTest, AnOpenErrorBoxHoldsBackNoUpdate) {
    WaitingBox screen;
    ShowErrorsIn(screen);
    echo.body = "2.2.2.2";
    runner.updateResults = {{CommandResult::End::Exited, 0, "ERROR: refused\n"},
                            {CommandResult::End::Exited, 0, "ERROR: refused again\n"}};
    screen.whileOpen = [&] {
        cycle.Timer1Timer();  // no change yet
        EXPECT_EQ(runner.runs.size(), 1u);
        echo.body = "3.3.3.3";
        cycle.Timer1Timer();
        EXPECT_EQ(runner.runs.size(), 2u) << "the change is sent at the next tick";
        echo.body = "4.4.4.4";
        cycle.Timer1Timer();
        EXPECT_EQ(runner.runs.size(), 3u);
    };
    cycle.UpdateDNS();
    EXPECT_THAT(screen.shown, ElementsAre("ERROR: refused\n"))
        << "a further error while the box is open opens no second box";
    EXPECT_THAT(runner.runs, ElementsAre(Standard("hn=-"), Standard("hn=-"), Standard("hn=-")));
    EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP), Sz("4.4.4.4"));
    EXPECT_FALSE(cycle.Running());

    echo.body = "5.5.5.5";
    runner.updateResults = {{CommandResult::End::Exited, 0, "ERROR: once more\n"}};
    cycle.UpdateDNS();
    EXPECT_EQ(screen.shown.size(), 2u) << "once closed, the next error opens a box again";
}

TEST_F(UpdateCycleTest, ACycleRunInsideABoxDefersWhatComesDuringItsOwnUpdate) {
    WhileARefusalIsShown([&] {
        runner.duringUpdate = [&] {
            echo.body = "4.4.4.4";
            cycle.Timer1Timer();
            EXPECT_EQ(runner.runs.size(), 2u) << "deferred behind the working inner cycle";
        };
        cycle.Timer1Timer();
        EXPECT_EQ(runner.runs.size(), 3u) << "ran right after it";
    });
    EXPECT_EQ(runner.runs.size(), 3u);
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

// Exit (or the session's end) while cycles wait: the waiting ones finish their step, nothing
// further starts, and a cycle asked for meanwhile is dropped.
TEST_F(UpdateCycleTest, NoCycleStartsOnceTheProgramEnds) {
    echo.body = "2.2.2.2";
    runner.duringUpdate = [&] {
        cycle.UpdateDNS();  // deferred behind the waiting cycle
        cycle.Stop();
    };
    cycle.UpdateDNS();
    EXPECT_EQ(runner.runs.size(), 1u) << "the deferred cycle is dropped";
    EXPECT_FALSE(cycle.Running());
    echo.body = "3.3.3.3";
    cycle.Timer1Timer();
    EXPECT_EQ(runner.runs.size(), 1u);
}

TEST_F(UpdateCycleTest, ExitDuringANestedCycleEndsBothAndStartsNoOther) {
    WhileARefusalIsShown([&] {
        runner.duringUpdate = [&] {
            cycle.UpdateDNS();  // deferred behind the nested cycle
            cycle.Stop();
            cycle.UpdateDNS();
        };
        cycle.Timer1Timer();  // nested inside the box's wait
        EXPECT_TRUE(cycle.Running()) << "the outer cycle still waits for its box";
        cycle.Timer1Timer();
    });
    EXPECT_EQ(runner.runs.size(), 2u) << "the outer and the nested update, nothing after them";
    EXPECT_FALSE(cycle.Running());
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
