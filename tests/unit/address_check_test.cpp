/*
 * Runs AddressCheck against in-memory fakes of the settings store, the script runner, the echo
 * request and the machine's interfaces. A test seeds the last address in the store, sets what the
 * script or the echo will give, calls Check and compares the report. Storing is a separate step:
 * the report goes back into StoreDelivered, and the store is then read again, so what was found
 * and what is remembered are tested apart. The fakes and the config are shared with the check by
 * reference, so changes made to them after it is built still count.
 */
#include "core/address_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings/settings_names.h"
#include "unit/fake_hive.h"
#include "unit/fake_interfaces.h"

namespace ddns::test {
namespace {

// Run logs the command line, then calls the hook, then builds the result. The order lets the hook
// change settings at a moment when the check is still waiting for its script.
class FakeRunner : public CommandRunner {
public:
    std::optional<std::string> output;  // nullopt: the script cannot start
    std::vector<std::string> calls;
    // Optional; Run tests it first because calling an empty std::function throws.
    std::function<void()> whileRunning;
    CommandResult::End end = CommandResult::End::Exited;  // when `output` is there
    CommandResult Run(const std::string& commandLine, const std::optional<std::string>&) override {
        // Logged before `output` is looked at, so a script that cannot start is recorded as well.
        calls.push_back(commandLine);
        if (whileRunning)
            whileRunning();
        CommandResult result;
        if (!output) {
            // This branch stands for a start that failed. For the command line "script" the
            // report's text is expected to read: Could not start "script": it was not found.
            result.failure = StartFailure::NotFound;
            result.program = commandLine;
            return result;
        }
        result.end = end;
        // The exit status is 0 even for a run that was cut off, so `end` alone tells such a run
        // from a finished one.
        result.exitStatus = 0;
        result.output = *output;
        return result;
    }
};

// Answers with `body` when there is one, otherwise with `failure`. A test that sets neither gets
// NoAnswer.
class FakeEcho : public AddressEcho {
public:
    std::optional<std::string> body;
    EchoAnswer::Failure failure = EchoAnswer::Failure::NoAnswer;  // when there is no body
    int requests = 0;
    EchoAnswer Get(const std::string& url) override {
        // Counted before the answer is chosen, so failed requests count too and a test can prove
        // that no request was made.
        ++requests;
        EXPECT_EQ(url, "http://echo.example/c/");
        // Tests whether a body is present, not whether it has text: "" is an answer that happens
        // to be empty, and only nullopt turns into a failure.
        return body ? EchoAnswer(*body) : EchoAnswer(failure);
    }
};

// One run of the check followed by StoreDelivered, with the state before and the state expected
// after.
struct Case {
    const char* label;
    std::string user, password;
    std::string script;
    bool override;
    std::optional<RegValue> stored;       // lastIP before; nullopt: missing
    std::optional<std::string> echoBody;  // nullopt: the request fails
    std::optional<std::string> scriptOutput;
    // Expected report.address; empty means there is nothing to send.
    std::string reported;
    // Compared together with its type, so a row that starts with Dword(1) also proves that the
    // number was not replaced by text.
    std::optional<RegValue> storedAfter;
    // Expected echo requests: 0 when a script supplies the address, and also when the user name or
    // password is empty.
    int requests;
};

TEST(CheckIP, FollowsTheCheckStepByStep) {
    const Case cases[] = {
        {"changed by echo",
         "u",
         "p",
         "",
         false,
         Sz("1.1.1.1"),
         "2.2.2.2",
         {},
         "2.2.2.2",
         Sz("2.2.2.2"),
         1},
        {"unchanged by echo",
         "u",
         "p",
         "",
         false,
         Sz("2.2.2.2"),
         "2.2.2.2",
         {},
         "",
         Sz("2.2.2.2"),
         1},
        {"trailing line break differs",
         "u",
         "p",
         "",
         false,
         Sz("2.2.2.2"),
         "2.2.2.2\n",
         {},
         "2.2.2.2\n",
         Sz("2.2.2.2\n"),
         1},
        {"letter case differs",
         "u",
         "p",
         "",
         false,
         Sz("fe80::A"),
         "fe80::a",
         {},
         "fe80::a",
         Sz("fe80::a"),
         1},
        {"missing lastIP",
         "u",
         "p",
         "",
         false,
         std::nullopt,
         "3.3.3.3",
         {},
         "3.3.3.3",
         Sz("3.3.3.3"),
         1},
        {"empty answer", "u", "p", "", false, Sz("2.2.2.2"), "", {}, "", Sz(""), 1},
        {"request fails",
         "u",
         "p",
         "",
         false,
         Sz("2.2.2.2"),
         std::nullopt,
         {},
         "",
         Sz("2.2.2.2"),
         1},
        {"empty user", "", "p", "", true, Sz("1.1.1.1"), "2.2.2.2", "9", "", Sz("1.1.1.1"), 0},
        {"empty password", "u", "", "\"/ip.sh\"", true, Sz("1.1.1.1"), "2.2.2.2", "9", "",
         Sz("1.1.1.1"), 0},
        {"script changed",
         "u",
         "p",
         "\"/ip.sh\"",
         false,
         Sz("1.1.1.1"),
         {},
         "4.4.4.4\n",
         "4.4.4.4\n",
         Sz("4.4.4.4\n"),
         0},
        {"script unchanged, override",
         "u",
         "p",
         "\"/ip.sh\"",
         true,
         Sz("4.4.4.4\n"),
         {},
         "4.4.4.4\n",
         "4.4.4.4\n",
         Sz("4.4.4.4\n"),
         0},
        {"script cannot start, override",
         "u",
         "p",
         "\"/no.sh\"",
         true,
         Sz("4.4.4.4"),
         {},
         std::nullopt,
         "",
         Sz(""),
         0},
        {"script cannot start",
         "u",
         "p",
         "\"/no.sh\"",
         false,
         Sz(""),
         {},
         std::nullopt,
         "",
         Sz(""),
         0},
        {"lastIP of the wrong type", "u", "p", "", false, Dword(1), "2.2.2.2", {}, "", Dword(1), 1},
        {"wrong type, script, override",
         "u",
         "p",
         "s",
         true,
         Dword(1),
         {},
         "5.5.5.5",
         "5.5.5.5",
         Dword(1),
         0},
    };
    // Every row builds its own fakes, so stored values, request counts and logged calls do not
    // carry over to the next one.
    for (const auto& c : cases) {
        FakeHive hive;
        // Nothing is put for nullopt, which keeps a missing value distinct from a stored empty
        // string.
        if (c.stored)
            hive.Put(kSettingsKey, names::lastIP, *c.stored);
        ClientConfig config;
        config.FUsername = c.user;
        config.FPassword = c.password;
        config.chkOverride = c.override;
        FakeRunner runner;
        runner.output = c.scriptOutput;
        FakeEcho echo;
        echo.body = c.echoBody;
        AddressCheck check(config, hive, runner, echo, "http://echo.example/c/");

        const AddressReport report = check.Check(c.script);
        EXPECT_EQ(report.address, c.reported) << c.label;
        check.StoreDelivered(report);  // as a delivered update stores it
        // Get gives a null pointer for a missing value; the next line turns that into nullopt so
        // that both sides of the comparison can express "missing".
        const RegValue* after = hive.Get(kSettingsKey, names::lastIP);
        EXPECT_EQ(after ? std::optional<RegValue>(*after) : std::nullopt, c.storedAfter) << c.label;
        EXPECT_EQ(echo.requests, c.requests) << c.label;
        // Looks at the runner only where a script should have run. The "empty password" row has a
        // script too, but must stop before it, so the account fields are part of the condition.
        if (!c.script.empty() && c.requests == 0 && !c.user.empty() && !c.password.empty()) {
            EXPECT_THAT(runner.calls, ::testing::ElementsAre(c.script)) << c.label;
        }
    }
}

// The stored address is "old" and the override is set when the script starts, but by the time it
// returns the hook has stored "new" and cleared the override. Comparing "new" with "new" then
// gives no report. Had the check read either setting before the run, it would have reported "new"
// a second time.
TEST(CheckIP, ReadsOverrideAndLastIPOnlyAfterTheScript) {
    FakeHive hive;
    hive.Put(kSettingsKey, names::lastIP, Sz("old"));
    ClientConfig config;
    config.FUsername = "u";
    config.FPassword = "p";
    config.chkOverride = true;
    FakeRunner runner;
    runner.output = "new";
    runner.whileRunning =
        [&] {  // a cycle nested in the wait stores the address and uses the override
            hive.Put(kSettingsKey, names::lastIP, Sz("new"));
            config.chkOverride = false;
        };
    FakeEcho echo;
    AddressCheck check(config, hive, runner, echo, "http://echo.example/c/");
    EXPECT_EQ(check.Check("script").address, "");
    // Counts writes made by the check; the values placed with Put are not expected to show up
    // here.
    EXPECT_EQ(hive.writes, 0);
}

struct CheckParts {
    FakeHive hive;
    ClientConfig config;
    FakeRunner runner;
    FakeEcho echo;
    AddressCheck check{config, hive, runner, echo, "http://echo.example/c/"};
    CheckParts() {
        hive.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
        config.FUsername = "u";
        config.FPassword = "p";
    }
    // Dereferences without a null test, relying on the value the constructor put there. Use
    // hive.Get directly where lastIP may be missing.
    RegValue LastIP() { return *hive.Get(kSettingsKey, names::lastIP); }
};

// "198.51." is the start of an address that was cut off. For both limits, with and without the
// override, it must be neither reported nor stored; the override does not turn a partial output
// into an answer.
TEST(CheckIP, AScriptEndedByTheRunnerReportsNothing) {
    for (auto end : {CommandResult::End::TimeLimit, CommandResult::End::OutputLimit}) {
        for (bool override : {false, true}) {
            CheckParts parts;
            parts.config.chkOverride = override;
            parts.runner.output = "198.51.";
            parts.runner.end = end;
            EXPECT_EQ(parts.check.Check("script").address, "") << override;
            EXPECT_EQ(parts.LastIP(), Sz("1.1.1.1"));
            EXPECT_EQ(parts.hive.writes, 0);
        }
    }
}

// The echo's answer reaches the update only when the script box is ticked with an empty
// script; then anything but one address is a failed check.
TEST(CheckIP, AnEchoAnswerThatGoesIntoTheUpdateMustBeOneAddress) {
    struct EchoCase {
        std::string body;
        // Sets chkCustomIPScript. The script itself stays empty in every row, so the echo is still
        // the source.
        bool scriptBox;
        // True when the body is accepted exactly as received, both in the report and in the store.
        bool taken;
    };
    const EchoCase cases[] = {
        {"203.0.113.7", true, true},
        {"2001:db8::7", true, true},
        {"", true, true},  // nothing to add to the update
        {"1.2.3.4 -o /tmp/x --url http://elsewhere/", true, false},
        {"1.2.3.4&hn=other.example", true, false},
        {"1.2.3.4\n", true, false},
        {"\"1.2.3.4\"", true, false},
        {"1.2.3.4 -o /tmp/x", false, true},  // only compared, never sent
    };
    for (const auto& c : cases) {
        CheckParts parts;
        parts.config.chkCustomIPScript = c.scriptBox;
        parts.echo.body = c.body;
        const AddressReport report = parts.check.Check("");
        EXPECT_EQ(report.address, c.taken ? c.body : "") << c.body;
        parts.check.StoreDelivered(report);
        EXPECT_EQ(parts.LastIP(), Sz(c.taken ? c.body : "1.1.1.1")) << c.body;
    }
}

// The report carries the reason in `failure`, the address found in `seen`, and text for the user
// in `scriptErrorText`. They vary independently: a script that prints "ERROR: no route" has
// failure None and fills both other fields.
TEST(CheckIP, AFailedCheckSaysWhyAndWhatTheUserIsToRead) {
    using F = EchoAnswer::Failure;
    struct WhyCase {
        const char* label;
        // Runs on finished CheckParts, so it can replace anything the constructor set.
        std::function<void(CheckParts&)> setup;
        std::string script;
        CheckFailure failure;
        std::string seen;
        std::string scriptErrorText;
    };
    // "script missing" needs no setup, since a FakeRunner without output already fails to start.
    const WhyCase cases[] = {
        {"echo unreachable", [](CheckParts& p) { p.echo.failure = F::NoAnswer; }, "",
         CheckFailure::NoAnswer, "", ""},
        {"echo silent", [](CheckParts& p) { p.echo.failure = F::TimedOut; }, "",
         CheckFailure::TimedOut, "", ""},
        {"echo error status", [](CheckParts& p) { p.echo.failure = F::ErrorStatus; }, "",
         CheckFailure::ErrorAnswer, "", ""},
        {"echo answer not an address where one is sent",
         [](CheckParts& p) {
             p.echo.body = "<html>";
             p.config.chkCustomIPScript = true;
         },
         "", CheckFailure::Malformed, "", ""},
        {"echo gave nothing", [](CheckParts& p) { p.echo.body = ""; }, "", CheckFailure::Empty, "",
         ""},
        {"script gave nothing", [](CheckParts& p) { p.runner.output = ""; }, "script",
         CheckFailure::Empty, "", ""},
        {"script missing", [](CheckParts&) {}, "script", CheckFailure::ScriptNotStarted, "",
         "Could not start \"script\": it was not found."},
        {"script cut off",
         [](CheckParts& p) {
             p.runner.output = "1.2.";
             p.runner.end = CommandResult::End::TimeLimit;
         },
         "script", CheckFailure::ScriptCutOff, "", ""},
        {"store refuses",
         [](CheckParts& p) {
             p.echo.body = "2.2.2.2";
             // StoreDelivered is not called in this test, so StoreFailed has to come from Check
             // itself, before any update would be sent.
             p.hive.writable = false;
         },
         "", CheckFailure::StoreFailed, "2.2.2.2", ""},
        {"unchanged", [](CheckParts& p) { p.echo.body = "1.1.1.1"; }, "", CheckFailure::None,
         "1.1.1.1", ""},
        {"script reports an error: shown, and still the answer",
         [](CheckParts& p) { p.runner.output = "ERROR: no route"; }, "script", CheckFailure::None,
         "ERROR: no route", "ERROR: no route"},
    };
    for (const auto& c : cases) {
        CheckParts parts;
        c.setup(parts);
        const AddressReport report = parts.check.Check(c.script);
        EXPECT_EQ(report.failure, c.failure) << c.label;
        EXPECT_EQ(report.seen, c.seen) << c.label;
        EXPECT_EQ(report.scriptErrorText, c.scriptErrorText) << c.label;
        EXPECT_FALSE(report.noAccount) << c.label;
    }
    // A missing account has its own flag instead of a CheckFailure, which is why the loop above
    // expects it to be false in every row. Clearing the password is enough to set it, and the echo
    // is then not asked.
    CheckParts parts;
    parts.config.FPassword.clear();
    EXPECT_TRUE(parts.check.Check("").noAccount);
    EXPECT_EQ(parts.echo.requests, 0);
}

// A change is stored only once delivered: until then every check finds it again.
TEST(CheckIP, AChangeIsStoredOnlyOnceDelivered) {
    CheckParts parts;
    parts.echo.body = "2.2.2.2";
    const AddressReport report = parts.check.Check("");
    EXPECT_EQ(report.address, "2.2.2.2");
    EXPECT_TRUE(report.changed);
    EXPECT_EQ(parts.LastIP(), Sz("1.1.1.1"));
    EXPECT_EQ(parts.check.Check("").address, "2.2.2.2") << "found again";

    parts.check.StoreDelivered(report);
    EXPECT_EQ(parts.LastIP(), Sz("2.2.2.2"));
    const AddressReport unchanged = parts.check.Check("");
    EXPECT_FALSE(unchanged.changed);
    const int writes = parts.hive.writes;
    // Passing on a report without a change must not write at all; comparing the write counts
    // catches even a rewrite of the same value.
    parts.check.StoreDelivered(unchanged);
    EXPECT_EQ(parts.hive.writes, writes);
}

// With IPv6 ticked the check keeps `lastIP6` by the rules of `lastIP`, from the machine's
// own addresses; with none that qualifies it reports and stores nothing for IPv6.
TEST(CheckIP, WithIpv6TickedTheMachinesAddressIsKeptInLastIP6) {
    CheckParts parts;
    FakeInterfaces interfaces;
    // A second check over the same parts. Only this one is given the interfaces, so parts.check is
    // not used here.
    AddressCheck check{parts.config, parts.hive, parts.runner, parts.echo, "http://echo.example/c/",
                       &interfaces};
    // Equal to the stored lastIP, which keeps IPv4 unchanged and leaves IPv6 as the only thing
    // that can be reported.
    parts.echo.body = "1.1.1.1";
    interfaces.Stable({0x10});
    EXPECT_TRUE(check.Check("").seen6.empty()) << "unticked: the interfaces are not read";
    EXPECT_EQ(interfaces.reads, 0);
    EXPECT_FALSE(parts.hive.Get(kSettingsKey, names::lastIP6));

    parts.config.ipv6 = true;
    const AddressReport first = check.Check("");
    EXPECT_EQ(first.address, "") << "IPv4 unchanged";
    EXPECT_EQ(first.address6, "2001:db8::10");
    EXPECT_TRUE(first.changed6);
    EXPECT_FALSE(parts.hive.Get(kSettingsKey, names::lastIP6)) << "not yet delivered";
    check.StoreDelivered(first);
    EXPECT_EQ(*parts.hive.Get(kSettingsKey, names::lastIP6), Sz("2001:db8::10"));

    // Delivered and unchanged: address6 is empty because nothing is to be sent, while seen6 still
    // names the address.
    const AddressReport same = check.Check("");
    EXPECT_EQ(same.address6, "");
    EXPECT_EQ(same.seen6, "2001:db8::10");

    // This report is deliberately not passed to StoreDelivered, so lastIP6 must stay at ...::10
    // although ...::11 was found.
    interfaces.Stable({0x11});
    const AddressReport moved = check.Check("");
    EXPECT_EQ(moved.address6, "2001:db8::11");
    EXPECT_EQ(*parts.hive.Get(kSettingsKey, names::lastIP6), Sz("2001:db8::10"))
        << "kept until delivered, so the next check finds the change again";

    // With no addresses left the reason goes into missing6, and the stored value is not cleared.
    interfaces.addresses.clear();
    const AddressReport none = check.Check("");
    EXPECT_EQ(none.seen6, "");
    EXPECT_EQ(none.missing6, "no IPv6 address to publish: none found");
    EXPECT_EQ(none.address6, "");
    EXPECT_EQ(*parts.hive.Get(kSettingsKey, names::lastIP6), Sz("2001:db8::10"))
        << "no address: the AAAA record and its memory are left alone";
}

TEST(CheckIP, AStoreThatCannotBeWrittenReportsNothing) {
    FakeHive hive;
    hive.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
    hive.writable = false;
    ClientConfig config;
    config.FUsername = "u";
    config.FPassword = "p";
    FakeRunner runner;
    FakeEcho echo;
    echo.body = "2.2.2.2";
    AddressCheck check(config, hive, runner, echo, "http://echo.example/c/");
    EXPECT_EQ(check.Check("").address, "");
    EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP), Sz("1.1.1.1"));
}

}  // namespace
}  // namespace ddns::test
