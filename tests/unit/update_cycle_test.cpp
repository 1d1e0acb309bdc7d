#include "core/update_cycle.h"

#include <deque>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/cycle_error_box.h"
#include "core/delivery_target.h"
#include "core/status_text.h"
#include "settings/settings_names.h"
#include "settings/settings_store.h"
#include "unit/fake_hive.h"
#include "unit/fake_interfaces.h"
#include "unit/fake_parts.h"
#include "unit/fake_protection.h"
#include "unit/plain_wait.h"

namespace ddns::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

struct ToolRun {
    std::string commandLine;
    std::optional<std::string> input;
    bool operator==(const ToolRun&) const = default;
};

class FakeRunner : public CommandRunner {
public:
    std::vector<ToolRun> runs;
    std::string scriptOutput;
    std::function<void()> duringUpdate;       // what the user does while curl runs
    std::deque<CommandResult> updateResults;  // how the next updates end; delivered when empty
    CommandResult Run(const std::string& commandLine,
                      const std::optional<std::string>& input) override {
        if (commandLine == "script-missing") {
            return EndedAs(CommandResult::End::NotStarted);
        }
        if (commandLine.starts_with("script")) {
            return Exited(0, scriptOutput);
        }
        runs.push_back({commandLine, input});
        if (auto action = std::exchange(duringUpdate, nullptr))
            action();
        CommandResult result = Exited(0, "OK");
        if (!updateResults.empty()) {
            result = updateResults.front();
            updateResults.pop_front();
        }
        return result;
    }
};

// An error box on screen: what happens while it waits for OK is the test's.
class WaitingBox : public ErrorBox {
public:
    std::function<void()> whileOpen;
    std::vector<std::string> shown;
    int closedByTheProgram = 0;
    void ShowError(const std::string& message) override {
        shown.push_back(message);
        if (auto action = std::exchange(whileOpen, nullptr))
            action();
    }
    void CloseError() override { ++closedByTheProgram; }
};

class FakeEcho : public AddressEcho {
public:
    std::optional<std::string> body;
    std::function<void()> whileWaiting;  // what comes while the request waits
    EchoAnswer Get(const std::string&) override {
        if (auto action = std::exchange(whileWaiting, nullptr))
            action();
        return body ? EchoAnswer(*body) : EchoAnswer(EchoAnswer::Failure::TimedOut);
    }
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

// The monotonic clock and the time of day, both moved by the test.
class FakeMonotonic : public MonotonicClock {
public:
    explicit FakeMonotonic(const milliseconds& now) : now_(now) {}
    TimePoint Now() const override { return TimePoint(now_); }

private:
    const milliseconds& now_;
};

class FakeWall : public WallClock {
public:
    static constexpr std::chrono::sys_seconds kStart{std::chrono::hours(24 * 20000)};
    explicit FakeWall(const milliseconds& now) : now_(now) {}
    std::chrono::system_clock::time_point Now() const override { return kStart + now_; }

private:
    const milliseconds& now_;
};

// A periodic timer on a clock the test moves.
class FakeTicks : public TickSource {
public:
    explicit FakeTicks(milliseconds& clock) : now(clock) {}
    milliseconds& now;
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

// Every outcome the cycle told of.
class OutcomeLog : public CycleListener {
public:
    std::vector<CycleOutcome> ended;
    void CycleEnded(const CycleOutcome& outcome) override { ended.push_back(outcome); }
};

class UpdateCycleTest : public ::testing::Test {
protected:
    milliseconds now{0};
    FakeMonotonic monotonic{now};
    FakeWall wall{now};
    ClientConfig config;
    FakeHive hive;
    FakeRunner runner;
    FakeEcho echo;
    FakePlace place;
    FakeTicks ticks{now};
    FakeTicks retryTicks{now};
    IntervalTimer timer{ticks, monotonic};
    FakeInterfaces interfaces;
    AddressCheck check{config, hive, runner, echo, "http://echo.example/c/", &interfaces};
    UpdateCommandBuilder builder{"curl", "https://ddns.example/u/"};
    UpdateCycle cycle{config, check, builder, runner, place, timer, {retryTicks, monotonic, wall}};
    OutcomeLog log;

    void SetUp() override {
        config.FUsername = "bob";
        config.FPassword = "pw";
        hive.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
        TargetDelivered();
        cycle.Listen(log);
    }
    // The configuration's target is the one the last update was delivered for.
    void TargetDelivered() {
        hive.Put(kSettingsKey, names::lastTarget, Sz(DeliveryTarget(config)));
    }
    // Errors go to `screen`, through the cycles' box.
    void ShowErrorsIn(ErrorBox& screen) {
        cycleBox.emplace(screen, config);
        cycleBox->Attach(cycle);
        cycle.Listen(*cycleBox);
    }
    std::optional<CycleErrorBox> cycleBox;
    const CycleOutcome& Last() const { return log.ended.back(); }

    // A cycle whose update is refused, with `action` run while its error box is open and the
    // address has changed again.
    void WhileARefusalIsShown(const std::function<void()>& action) {
        ShowErrorsIn(refusalScreen);
        echo.body = "2.2.2.2";
        runner.updateResults = {Exited(0, "ERROR: refused\n")};
        refusalScreen.whileOpen = [&] {
            echo.body = "3.3.3.3";
            action();
        };
        cycle.UpdateDNS();
    }
    WaitingBox refusalScreen;

    static ToolRun Standard(const std::string& body, const std::string& credentials = "bob:pw") {
        return {kCurl + std::string("\"") + body + "\"" + kUrl, "user=\"" + credentials + "\"\n"};
    }
    // With IPv6 ticked curl is told to post over IPv4.
    static ToolRun DualStack(const std::string& body) {
        return {"curl --silent --ipv4 --digest --config - --data \"" + body + "\"" + kUrl,
                "user=\"bob:pw\"\n"};
    }
};

TEST_F(UpdateCycleTest, AnUnchangedAddressOnlyChecks) {
    echo.body = "1.1.1.1";
    cycle.UpdateDNS();
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_TRUE(place.chdirs.empty());
}

// What was delivered is what is compared: a cycle whose target differs from the one the stored
// addresses were delivered for sends, the address unchanged, once.
TEST_F(UpdateCycleTest, ANewTargetIsSentOnceThoughTheAddressDidNotChange) {
    struct Case {
        const char* label;
        std::function<void()> change;
        std::optional<ToolRun> sent;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, std::nullopt},
        {"host changed",
         [&] {
             config.SetPostButton(PostButton::rbDefaultHostname, true);
             config.edtHostname = "nas.example";
         },
         Standard("hn=nas.example")},
        {"mode changed", [&] { config.SetPostButton(PostButton::rbCustomPost, true); },
         ToolRun{"curl ", std::nullopt}},
        {"custom parameters changed",
         [&] {
             config.SetPostButton(PostButton::rbCustomPost, true);
             TargetDelivered();
             config.edtCustomCommand = "-d ip=[IP]";
         },
         ToolRun{"curl -d ip=[IP]", std::nullopt}},
        {"user changed", [&] { config.FUsername = "alice"; }, Standard("hn=-", "alice:pw")},
        {"IPv6 ticked", [&] { config.ipv6 = true; }, DualStack("hn=-&IP6=2001:db8::10")},
        {"a store of an older version, without the target",
         [&] { hive.hive.Find(kSettingsKey)->Erase(names::lastTarget); }, Standard("hn=-")},
    };
    interfaces.Stable({0x10});
    echo.body = "1.1.1.1";
    for (const Case& c : cases) {
        config = ClientConfig{};
        config.FUsername = "bob";
        config.FPassword = "pw";
        TargetDelivered();
        runner.runs.clear();
        c.change();
        cycle.UpdateDNS();
        if (c.sent) {
            EXPECT_THAT(runner.runs, ElementsAre(*c.sent)) << c.label;
        } else {
            EXPECT_TRUE(runner.runs.empty()) << c.label;
        }
        cycle.UpdateDNS();
        EXPECT_EQ(runner.runs.size(), c.sent ? 1u : 0u) << c.label << ": once delivered, not again";
    }
}

// The zone's servers, all showing the same addresses.
class FakeZone : public ZoneServers {
public:
    std::vector<std::string> shows;
    int asked = 0;
    std::string name;  // last asked for
    Look Ask(const std::string& asked_for, bool, NetworkWait&) override {
        ++asked;
        name = asked_for;
        Look look;
        look.zoneFound = true;
        look.a.servers = {{.answered = true, .primary = true, .addresses = shows}};
        return look;
    }
};

// Every cycle verifies the record at the zone's own servers, the address changed or not. One
// that another changed is sent again, once a cycle, its cause told; a refusal ends the repairs,
// and with no full name nothing is asked.
TEST_F(UpdateCycleTest, ARecordAnotherChangedIsSentAgain) {
    FakeZone zone;
    PlainWait wait;
    cycle.Verify(zone, wait);
    config.SetPostButton(PostButton::rbDefaultHostname, true);
    config.edtHostname = "home.dyn.example";
    TargetDelivered();
    echo.body = "1.1.1.1";
    zone.shows = {"1.1.1.1"};
    cycle.UpdateDNS();
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_EQ(Last().dns.state, DnsState::InDns);
    EXPECT_THAT(StatusText(Last(), config.edtHostname), HasSubstr("unchanged, checked"));
    EXPECT_THAT(StatusText(Last(), config.edtHostname), EndsWith(" in DNS"));

    zone.shows = {"198.51.100.9"};
    cycle.UpdateDNS();
    EXPECT_THAT(runner.runs, ElementsAre(Standard("hn=home.dyn.example")));
    EXPECT_EQ(Last().kind, CycleOutcome::Kind::Updated);
    EXPECT_THAT(StatusText(Last(), config.edtHostname),
                EndsWith("DNS shows 198.51.100.9: sent again"));
    cycle.UpdateDNS();
    EXPECT_EQ(runner.runs.size(), 2u) << "changed back again: once more, at the next cycle";

    runner.updateResults = {Exited(0, "ERROR: blocked\n")};
    cycle.UpdateDNS();
    cycle.UpdateDNS();
    EXPECT_EQ(runner.runs.size(), 3u) << "refused: not sent again";
    EXPECT_THAT(StatusText(Last(), config.edtHostname), EndsWith(" refused"));

    config.edtHostname = "home";
    TargetDelivered();
    const int asked = zone.asked;
    cycle.UpdateDNS();
    EXPECT_EQ(zone.asked, asked);
    EXPECT_EQ(Last().dns.state, DnsState::NotVerified);
}

class FakeGateway : public GatewayAddress {
public:
    std::string external;
    int asked = 0;
    std::string External(NetworkWait&) override {
        ++asked;
        return external;
    }
};

// The gateway is asked at the run's first cycle and at each delivery, not at every tick; a
// shared or private address of its own other than the echoed one is told, and the update is
// sent all the same.
TEST_F(UpdateCycleTest, AGatewayBehindCarrierGradeNatIsTold) {
    FakeGateway gateway;
    PlainWait wait;
    cycle.Explain(gateway, wait);
    gateway.external = "100.64.1.2";
    echo.body = "203.0.113.7";
    cycle.UpdateDNS();
    EXPECT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(gateway.asked, 1);
    EXPECT_EQ(Last().upstreamNat, "100.64.1.2");
    EXPECT_THAT(StatusText(Last(), "home.example"), HasSubstr("203.0.113.7 \xE2\x80\x94 updated "));
    EXPECT_THAT(
        StatusText(Last(), "home.example"),
        EndsWith(" \xE2\x80\x94 this network is behind carrier-grade NAT (the gateway's own "
                 "address is 100.64.1.2), so the published address cannot reach this "
                 "machine from outside"));

    cycle.UpdateDNS();
    EXPECT_EQ(gateway.asked, 1) << "an unchanged address keeps the gateway's last answer";
    EXPECT_EQ(Last().kind, CycleOutcome::Kind::Unchanged);
    EXPECT_EQ(Last().upstreamNat, "100.64.1.2");

    gateway.external = "198.51.100.4";  // its own address is public: nothing to tell
    echo.body = "198.51.100.4";
    cycle.UpdateDNS();
    EXPECT_EQ(gateway.asked, 2) << "asked again at the delivery";
    EXPECT_EQ(Last().upstreamNat, "");
    EXPECT_THAT(StatusText(Last(), "home.example"), Not(HasSubstr("NAT")));
}

// The name asked for is the one the service's answer names, else the host field's full name;
// with neither, DNS is asked nothing and the outcome says so.
TEST_F(UpdateCycleTest, TheNameVerifiedIsTheOneTheServiceNamed) {
    FakeZone zone;
    PlainWait wait;
    cycle.Verify(zone, wait);
    zone.shows = {"2.2.2.2"};
    echo.body = "2.2.2.2";
    runner.updateResults = {Exited(0, "OK home.dyn.example 2.2.2.2\n")};
    cycle.UpdateDNS();
    EXPECT_EQ(zone.name, "home.dyn.example");
    EXPECT_EQ(Last().dns.state, DnsState::InDns);

    echo.body = "3.3.3.3";
    runner.updateResults = {Exited(0, "OK\n")};
    config.SetPostButton(PostButton::rbDefaultHostname, true);
    config.edtHostname = "home";
    const int asked = zone.asked;
    cycle.UpdateDNS();
    EXPECT_EQ(zone.asked, asked) << "the name named for another target is not taken";
    EXPECT_EQ(Last().dns.state, DnsState::NotVerified);
    EXPECT_EQ(ServiceNamedHost("OK a.example. 192.0.2.1 (no change)\n"), "a.example");
    EXPECT_EQ(ServiceNamedHost("ERROR: a.example\n"), std::nullopt);
}

// A refusal is not sent again at every tick; once the target is forgotten (a Save that changed
// the account does so), it is sent again.
TEST_F(UpdateCycleTest, ARefusedTargetWaitsForTheAccountToChange) {
    config.FPassword = "wrong";
    echo.body = "2.2.2.2";
    runner.updateResults = {Exited(0, "ERROR: bad login\n")};
    cycle.UpdateDNS();
    cycle.UpdateDNS();
    EXPECT_EQ(runner.runs.size(), 1u) << "refused once, not hammered";
    config.FPassword = "pw";
    FakeProtection protection;
    PasswordCodec codec(protection);
    SettingsStore(hive, codec).ForgetDeliveredTarget();
    cycle.UpdateDNS();
    EXPECT_EQ(runner.runs.size(), 2u);
    EXPECT_EQ(runner.runs.back(), Standard("hn=-"));
}

// Work begun before the cycles could run (at start-up) is the first cycle's: its outcome is
// told and planned by as any other, a request made while it waits runs after it, and the next
// cycles work for themselves.
TEST_F(UpdateCycleTest, TheFirstCycleTakesOverWorkBegunBeforeIt) {
    cycle.ApplyInterval();
    timer.SetEnabled(true);
    echo.body = "1.1.1.1";
    int begunRuns = 0;
    cycle.BeginWith([&] {
        ++begunRuns;
        cycle.UpdateDNS();  // a tick while the begun work waits for the network
        CycleOutcome outcome;
        outcome.kind = CycleOutcome::Kind::NotDelivered;
        outcome.deliveryFailure = DeliveryFailure::ExitStatus;
        outcome.address = "2.2.2.2";
        return outcome;
    });
    cycle.UpdateDNS();
    ASSERT_EQ(log.ended.size(), 2u);
    EXPECT_EQ(log.ended[0].kind, CycleOutcome::Kind::NotDelivered);
    EXPECT_EQ(log.ended[0].address, "2.2.2.2");
    EXPECT_EQ(log.ended[0].nextTry, log.ended[0].when + minutes(1));  // the retry schedule's
    EXPECT_EQ(log.ended[1].kind, CycleOutcome::Kind::Unchanged);
    cycle.UpdateDNS();
    EXPECT_EQ(begunRuns, 1);
    EXPECT_EQ(log.ended.size(), 3u);
    EXPECT_TRUE(runner.runs.empty());
}

// A relayed outcome that opens a box while this program's own begun work still sends: the
// cycles come back here meanwhile, and the cycle that asks for runs after that work, not
// inside it.
TEST_F(UpdateCycleTest, ABoxAboutARelayedOutcomeLetsNoCycleStartInsideAWorkingOne) {
    ShowErrorsIn(refusalScreen);
    echo.body = "2.2.2.2";
    int runsInside = -1;
    cycle.RunElsewhere([] {});
    cycle.BeginWith([&] {
        refusalScreen.whileOpen = [&] {
            cycle.RunElsewhere(nullptr);
            cycle.UpdateDNS();
        };
        CycleOutcome refused;
        refused.kind = CycleOutcome::Kind::Refused;
        refused.errorText = "ERROR: bad login";
        cycle.Relay(refused);
        runsInside = static_cast<int>(runner.runs.size());
        return CycleOutcome{};
    });
    cycle.UpdateDNS();
    EXPECT_EQ(runsInside, 0) << "nothing sent inside the working cycle";
    EXPECT_EQ(runner.runs.size(), 1u) << "but right after it";
}

TEST_F(UpdateCycleTest, BegunWorkThatEndsWithTheProgramIsNotTold) {
    cycle.BeginWith([&] {
        cycle.Stop();
        return CycleOutcome{};
    });
    cycle.UpdateDNS();
    EXPECT_TRUE(log.ended.empty());
    EXPECT_FALSE(retryTicks.running);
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
         {"curl -d ip=3.3.3.3\n", std::nullopt}},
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

// With IPv6 ticked a change of either family sends one update that holds both known addresses;
// curl speaks IPv4 so the service sees the IPv4 address as the caller's.
TEST_F(UpdateCycleTest, WithIpv6TickedEitherFamilySendsBoth) {
    struct Case {
        const char* label;
        std::function<void(ClientConfig&)> setup;
        const char* echoBody;
        std::initializer_list<int> interfaceGroups;  // 2001:db8::N
        std::optional<ToolRun> expected;
    };
    const Case cases[] = {
        {"IPv4 changed",
         [](ClientConfig&) {},
         "2.2.2.2",
         {0x10},
         DualStack("hn=-&IP6=2001:db8::10")},
        {"IPv6 changed",
         [](ClientConfig&) {},
         "1.1.1.1",
         {0x11},
         DualStack("hn=-&IP6=2001:db8::11")},
        {"IPv6 changed, the IPv4 address in the form",
         [](ClientConfig& c) { c.chkCustomIPScript = true; },
         "1.1.1.1",
         {0x11},
         DualStack("hn=-&IP=1.1.1.1&IP6=2001:db8::11")},
        {"no IPv6 address: the AAAA record is left alone",
         [](ClientConfig&) {},
         "2.2.2.2",
         {},
         DualStack("hn=-")},
        {"nothing changed", [](ClientConfig&) {}, "1.1.1.1", {0x10}, std::nullopt},
        {"custom parameters",
         [](ClientConfig& c) {
             c.SetPostButton(PostButton::rbCustomPost, true);
             c.edtCustomCommand = "-d v6=[IP6]";
         },
         "1.1.1.1",
         {0x12},
         ToolRun{"curl -d v6=2001:db8::12", std::nullopt}},
    };
    for (const Case& c : cases) {
        config = ClientConfig{};
        config.FUsername = "bob";
        config.FPassword = "pw";
        config.ipv6 = true;
        hive.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
        hive.Put(kSettingsKey, names::lastIP6, Sz("2001:db8::10"));
        runner.runs.clear();
        echo.body = c.echoBody;
        interfaces.Stable(c.interfaceGroups);
        c.setup(config);
        cycle.UpdateDNS();
        if (c.expected) {
            EXPECT_THAT(runner.runs, ElementsAre(*c.expected)) << c.label;
        } else {
            EXPECT_TRUE(runner.runs.empty()) << c.label;
        }
    }
    EXPECT_EQ(Last().address6, "2001:db8::12");

    // Not delivered: both memories go back, so the next cycle sends the change again.
    hive.Put(kSettingsKey, names::lastIP6, Sz("2001:db8::10"));
    config.SetPostButton(PostButton::rbDefault, true);
    interfaces.Stable({0x13});
    runner.updateResults = {Exited(7, "")};
    cycle.UpdateDNS();
    EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP6), Sz("2001:db8::10"));
}

// The power goes after the update was delivered, before or between the writes that keep it:
// the next start sends again whatever was not kept, with both addresses.
TEST_F(UpdateCycleTest, AnUpdateNotYetStoredWhenThePowerGoesIsSentAtTheNextStart) {
    const std::pair<int, std::optional<ToolRun>> cases[] = {
        {0, DualStack("hn=-&IP6=2001:db8::11")},
        {1, DualStack("hn=-&IP6=2001:db8::11")},
        {2, std::nullopt},
    };
    config.ipv6 = true;
    for (const auto& [writesBeforeThePowerGoes, sentAfter] : cases) {
        hive.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
        hive.Put(kSettingsKey, names::lastIP6, Sz("2001:db8::10"));
        echo.body = "2.2.2.2";
        interfaces.Stable({0x11});
        hive.writesLeft = writesBeforeThePowerGoes;
        cycle.UpdateDNS();
        ASSERT_EQ(runner.runs.size(), 1u);
        EXPECT_EQ(runner.runs[0], DualStack("hn=-&IP6=2001:db8::11"));

        hive.writesLeft = -1;  // started again
        runner.runs.clear();
        cycle.UpdateDNS();
        if (sentAfter) {
            EXPECT_THAT(runner.runs, ElementsAre(*sentAfter)) << writesBeforeThePowerGoes;
        } else {
            EXPECT_TRUE(runner.runs.empty()) << writesBeforeThePowerGoes;
        }
        EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP), Sz("2.2.2.2"));
        EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP6), Sz("2001:db8::11"));
        runner.runs.clear();
    }
}

TEST_F(UpdateCycleTest, AnUpdateThatDidNotReachTheServiceIsSentAgain) {
    using End = CommandResult::End;
    const std::pair<const char*, CommandResult> failures[] = {
        {"curl missing", EndedAs(End::NotStarted)},
        {"curl failed", Exited(7, "")},
        {"ended at the time bound", EndedAs(End::TimeLimit)},
        {"output past the cap", EndedAs(End::OutputLimit, "<html>")},
        {"a refusal that asks to be sent later",
         Exited(0, "ERROR: the DNS server did not answer; try again later\n")},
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

// A refusal, in the service's words or as an HTTP error that curl's --fail turned into its exit
// status 22, is not sent again at every tick: repeated refused updates get accounts blocked.
TEST_F(UpdateCycleTest, ARefusalTheServiceAnsweredIsNotRepeated) {
    for (const CommandResult& refusal : {Exited(0, "ERROR: bad login\n"), Exited(22, "")}) {
        hive.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
        echo.body = "2.2.2.2";
        runner.runs.clear();
        runner.updateResults = {refusal};
        cycle.UpdateDNS();
        cycle.UpdateDNS();
        EXPECT_EQ(runner.runs.size(), 1u) << refusal.exitStatus;
        EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP), Sz("2.2.2.2")) << refusal.exitStatus;
        EXPECT_FALSE(retryTicks.running) << refusal.exitStatus;
    }
}

TEST_F(UpdateCycleTest, AFailedForcedUpdateOfAnUnchangedAddressLeavesLastIPAlone) {
    echo.body = "1.1.1.1";
    config.chkOverride = true;
    runner.updateResults = {EndedAs(CommandResult::End::NotStarted)};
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
    runner.updateResults = {Exited(0, "ERROR: refused\n"), Exited(0, "ERROR: refused again\n")};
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

    echo.body = "5.5.5.5";
    runner.updateResults = {Exited(0, "ERROR: once more\n")};
    cycle.UpdateDNS();
    EXPECT_EQ(screen.shown.size(), 2u) << "once closed, the next error opens a box again";
}

// A box about a fault that heals by itself: shown once until a cycle succeeds, closed by that
// success; a box that needs the user is left for OK.
TEST_F(UpdateCycleTest, ABoxAboutAPassingFaultClosesWhenItHealsAndNeverPilesUp) {
    WaitingBox screen;
    ShowErrorsIn(screen);
    const CommandResult later = Exited(0, "ERROR: DNS server down; try again later\n");
    echo.body = "2.2.2.2";
    runner.updateResults = {later, later, later, Exited(0, "")};
    screen.whileOpen = [&] {
        cycle.RetryTimer();  // the retry while the box waits: the same fault
        EXPECT_EQ(screen.closedByTheProgram, 0);
    };
    cycle.UpdateDNS();
    cycle.RetryTimer();  // after OK: still the same fault
    EXPECT_EQ(Last().kind, CycleOutcome::Kind::Refused);
    EXPECT_EQ(screen.shown.size(), 1u) << "one box for the fault, however often it comes";
    cycle.RetryTimer();
    EXPECT_EQ(Last().kind, CycleOutcome::Kind::Updated);

    // Failing again after that success: a box again, closed by the success inside its wait.
    echo.body = "3.3.3.3";
    runner.updateResults = {later, Exited(0, "")};
    screen.whileOpen = [&] { cycle.RetryTimer(); };
    cycle.UpdateDNS();
    EXPECT_EQ(screen.shown.size(), 2u);
    EXPECT_EQ(screen.closedByTheProgram, 1);

    // A refusal that needs the user stays until OK, whatever comes meanwhile.
    echo.body = "4.4.4.4";
    runner.updateResults = {Exited(0, "ERROR: bad login\n")};
    screen.whileOpen = [&] {
        echo.body = "5.5.5.5";
        runner.updateResults = {Exited(0, "")};
        cycle.Timer1Timer();
    };
    cycle.UpdateDNS();
    EXPECT_EQ(screen.shown.size(), 3u);
    EXPECT_EQ(screen.closedByTheProgram, 1);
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

// A Save with the override box ticked while the check waits (a slow echo): the forced update
// carries what was saved, and only once.
TEST_F(UpdateCycleTest, ASaveWhileTheCheckWaitsIsWhatTheForcedUpdateSends) {
    struct Case {
        const char* label;
        std::function<void(ClientConfig&)> before, saved;
        ToolRun sent;
    };
    const Case cases[] = {
        {"host changed",
         [](ClientConfig& c) {
             c.SetPostButton(PostButton::rbDefaultHostname, true);
             c.edtHostname = "first";
         },
         [](ClientConfig& c) { c.edtHostname = "second"; }, Standard("hn=second")},
        {"Default to a specific host", [](ClientConfig&) {},
         [](ClientConfig& c) {
             c.SetPostButton(PostButton::rbDefaultHostname, true);
             c.edtHostname = "home";
         },
         Standard("hn=home")},
    };
    for (const auto& c : cases) {
        ClientConfig fresh;
        fresh.FUsername = "bob";
        fresh.FPassword = "pw";
        config = fresh;
        runner.runs.clear();
        c.before(config);
        echo.body = "1.1.1.1";
        echo.whileWaiting = [&] {
            c.saved(config);
            config.chkOverride = true;
            cycle.UpdateDNS();  // what Save with the box ticked asks for
        };
        cycle.UpdateDNS();
        EXPECT_THAT(runner.runs, ElementsAre(c.sent)) << c.label;
        EXPECT_FALSE(config.chkOverride) << c.label;
    }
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
        cycle.Timer1Timer();
    });
    EXPECT_EQ(runner.runs.size(), 2u) << "the outer and the nested update, nothing after them";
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
    now = minutes(5);
    cycle.ApplyInterval();  // the same interval again
    EXPECT_EQ(ticks.NextTick(), minutes(15));
    config.SelectInterval(2);
    cycle.ApplyInterval();
    EXPECT_EQ(ticks.NextTick(), minutes(35)) << "one full new interval after the change";
    now = minutes(70);
    EXPECT_EQ(ticks.NextTick(), minutes(95)) << "periodic, from the last start";
}

}  // namespace
}  // namespace ddns::test

namespace ddns::test {
namespace {

using Kind = CycleOutcome::Kind;

TEST_F(UpdateCycleTest, EachCycleEndsWithWhatHappenedToIt) {
    using End = CommandResult::End;
    struct Case {
        const char* label;
        std::optional<std::string> echoBody;  // nullopt: the echo timed out
        std::optional<CommandResult> update;  // nullopt: nothing was sent
        Kind kind;
        std::string address;
        DeliveryFailure delivery = DeliveryFailure::None;
        std::string errorText = "";
        bool tryAgain = false;
    };
    const Case cases[] = {
        {"updated", "2.2.2.2", Exited(0, "OK home 2.2.2.2\n"), Kind::Updated, "2.2.2.2"},
        {"unchanged", "1.1.1.1", std::nullopt, Kind::Unchanged, "1.1.1.1"},
        {"refused", "2.2.2.2", Exited(0, "ERROR: bad login\n"), Kind::Refused, "2.2.2.2",
         DeliveryFailure::None, "ERROR: bad login\n"},
        {"refused, try again", "2.2.2.2", Exited(0, "ERROR: DNS down; try again later\n"),
         Kind::Refused, "2.2.2.2", DeliveryFailure::None, "ERROR: DNS down; try again later\n",
         true},
        {"refused with a failing status", "2.2.2.2", Exited(22, "ERROR: no\n"), Kind::Refused,
         "2.2.2.2", DeliveryFailure::None, "ERROR: no\n"},
        {"an HTTP error, told by curl's --fail", "2.2.2.2", Exited(22, ""), Kind::Refused,
         "2.2.2.2", DeliveryFailure::None, kHttpErrorText},
        {"curl missing", "2.2.2.2", EndedAs(End::NotStarted), Kind::NotDelivered, "2.2.2.2",
         DeliveryFailure::NotStarted, "Could not start \"\": the system refused to start it."},
        {"service unreachable", "2.2.2.2", Exited(7, ""), Kind::NotDelivered, "2.2.2.2",
         DeliveryFailure::ExitStatus},
        {"time bound", "2.2.2.2", EndedAs(End::TimeLimit), Kind::NotDelivered, "2.2.2.2",
         DeliveryFailure::TimeLimit},
        {"output cap", "2.2.2.2", EndedAs(End::OutputLimit, "<html>"), Kind::NotDelivered,
         "2.2.2.2", DeliveryFailure::OutputLimit},
        {"echo silent", std::nullopt, std::nullopt, Kind::CheckFailed, ""},
    };
    for (const auto& c : cases) {
        hive.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
        echo.body = c.echoBody;
        runner.runs.clear();
        if (c.update)
            runner.updateResults = {*c.update};
        now += minutes(3);
        cycle.UpdateDNS();
        EXPECT_EQ(runner.runs.size(), c.update ? 1u : 0u) << c.label;
        const CycleOutcome& o = Last();
        EXPECT_EQ(o.kind, c.kind) << c.label;
        EXPECT_EQ(o.address, c.address) << c.label;
        EXPECT_EQ(o.deliveryFailure, c.delivery) << c.label;
        EXPECT_EQ(o.errorText, c.errorText) << c.label;
        EXPECT_EQ(o.tryAgain, c.tryAgain) << c.label;
        EXPECT_EQ(o.when, FakeWall::kStart + now) << c.label;
    }
    EXPECT_EQ(Last().checkFailure, CheckFailure::TimedOut);
    config.FUsername.clear();
    cycle.UpdateDNS();
    EXPECT_EQ(Last().kind, Kind::NothingToDo);
}

// The interval at 90 minutes and a service that stays down: attempts at 1, 2, 4 … minutes
// after each failure, none later than the tick; the tick itself goes on.
TEST_F(UpdateCycleTest, FailuresAreTriedAgainAfterOneTwoFourMinutesUntilTheTickComesFirst) {
    config.SelectInterval(3);
    cycle.ApplyInterval();
    timer.SetEnabled(true);
    echo.body = "2.2.2.2";
    runner.updateResults.assign(20, Exited(7, ""));
    cycle.UpdateDNS();
    std::vector<milliseconds> waits;
    while (retryTicks.running) {
        const milliseconds wait = retryTicks.running->second;
        waits.push_back(wait);
        EXPECT_EQ(Last().nextTry, Last().when + wait);
        now += wait;
        cycle.RetryTimer();
    }
    EXPECT_THAT(waits, ElementsAre(minutes(1), minutes(2), minutes(4), minutes(8), minutes(16),
                                   minutes(32)));
    EXPECT_EQ(now, minutes(63));
    EXPECT_EQ(Last().nextTry, std::nullopt) << "the tick at 90 minutes comes before 64 more";
    EXPECT_EQ(runner.runs.size(), 7u);

    now = minutes(90);
    runner.updateResults.clear();  // the service is back
    cycle.Timer1Timer();
    EXPECT_EQ(Last().kind, Kind::Updated);
    EXPECT_EQ(runner.runs.size(), 8u);

    echo.body = "3.3.3.3";
    runner.updateResults = {Exited(7, "")};
    cycle.Timer1Timer();
    ASSERT_TRUE(retryTicks.running);
    EXPECT_EQ(retryTicks.running->second, minutes(1)) << "a success started the count again";
}

TEST_F(UpdateCycleTest, ARetryComesAfterAFailedCheckOrATryAgainButNotAfterARefusal) {
    cycle.ApplyInterval();
    timer.SetEnabled(true);
    const std::pair<const char*, std::function<void()>> retried[] = {
        {"check failed", [&] { echo.body.reset(); }},
        {"try again",
         [&] {
             echo.body = "2.2.2.2";
             runner.updateResults = {Exited(0, "ERROR: server failure; try again later\n")};
         }},
    };
    for (const auto& [label, setup] : retried) {
        hive.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
        setup();
        cycle.UpdateDNS();
        EXPECT_TRUE(retryTicks.running) << label;
        echo.body = "1.1.1.1";
        cycle.RetryTimer();
        EXPECT_FALSE(retryTicks.running) << label << ": success";
    }
    echo.body = "2.2.2.2";
    runner.updateResults = {Exited(0, "ERROR: bad login\n")};
    cycle.UpdateDNS();
    EXPECT_FALSE(retryTicks.running);
    EXPECT_EQ(Last().nextTry, std::nullopt);
}

// Waking, a new address and a face's asks each run a check at once, but at most one per spacing:
// one that comes sooner is kept for the spacing's end, never dropped.
TEST_F(UpdateCycleTest, WakingANewAddressAndAFacesAskRunAtOnceButSpacedOut) {
    struct Case {
        const char* label;
        std::function<void()> ask;
        std::chrono::milliseconds spacing;
    };
    const Case cases[] = {
        {"system events", [&] { cycle.OnSystemEvent(SystemEvent::AddressAdded); },
         UpdateCycle::kExtraCheckSpacing},
        {"asks from outside", [&] { cycle.Asked(); }, UpdateCycle::kAskedSpacing},
    };
    echo.body = "1.1.1.1";
    for (const Case& c : cases) {
        log.ended.clear();
        c.ask();
        EXPECT_EQ(log.ended.size(), 1u) << c.label << ": at once";
        now += c.spacing / 4;
        c.ask();
        EXPECT_EQ(log.ended.size(), 1u) << c.label << ": not twice within the spacing";
        ASSERT_TRUE(retryTicks.running) << c.label << ": but not dropped";
        EXPECT_EQ(retryTicks.running->second, c.spacing - c.spacing / 4) << c.label;
        now += c.spacing - c.spacing / 4;
        cycle.RetryTimer();
        EXPECT_EQ(log.ended.size(), 2u) << c.label;
        now += c.spacing;
        c.ask();
        EXPECT_EQ(log.ended.size(), 3u) << c.label << ": a spacing later, at once again";
        now += c.spacing;
    }
}

// The echo waits while the user works: what comes meanwhile is deferred as during a child, and
// Exit gives the wait up with nothing sent and the change kept for the next start.
TEST_F(UpdateCycleTest, WhileTheEchoWaitsRequestsAreDeferredAndExitLosesNoChange) {
    echo.body = "2.2.2.2";
    echo.whileWaiting = [&] {
        cycle.Timer1Timer();
        cycle.UpdateDNS();
        EXPECT_TRUE(runner.runs.empty()) << "nothing nested inside the waiting check";
    };
    cycle.UpdateDNS();
    EXPECT_EQ(runner.runs.size(), 1u) << "the deferred cycle found no change";
    EXPECT_EQ(log.ended.size(), 2u);

    echo.body = "3.3.3.3";
    echo.whileWaiting = [&] { cycle.Stop(); };
    cycle.UpdateDNS();
    EXPECT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(log.ended.size(), 2u) << "an ending program shows and plans nothing";
    EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP), Sz("2.2.2.2"))
        << "the change is found again at the next start";
    EXPECT_FALSE(retryTicks.running);
}

// What the script writes is always shown; that it or curl could not start, and a refusal, only
// while errors are to be shown.
TEST_F(UpdateCycleTest, BoxesFollowTheShowErrorsSettingExceptForWhatTheScriptWrites) {
    WaitingBox screen;
    ShowErrorsIn(screen);
    config.FShowErrors = false;
    echo.body = "2.2.2.2";
    runner.updateResults = {Exited(0, "ERROR: refused\n"), EndedAs(CommandResult::End::NotStarted)};
    cycle.UpdateDNS();
    hive.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
    cycle.UpdateDNS();
    config.chkCustomIPScript = true;
    config.edtCustomIpScript = "script-missing";
    cycle.UpdateDNS();
    EXPECT_TRUE(screen.shown.empty());
    config.FShowErrors = true;
    cycle.UpdateDNS();
    EXPECT_THAT(screen.shown, ElementsAre(::testing::StartsWith("Could not start")));
    config.FShowErrors = false;
    config.edtCustomIpScript = "script";
    runner.scriptOutput = "ERROR: no route\n";
    cycle.UpdateDNS();
    EXPECT_THAT(screen.shown,
                ElementsAre(::testing::StartsWith("Could not start"), "ERROR: no route\n"));
}

}  // namespace
}  // namespace ddns::test
