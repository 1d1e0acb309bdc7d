// What the tray's tip, its picture and the window's status line say after each kind of cycle.
#include "core/status_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace ddns {
namespace {

using namespace std::chrono_literals;
using Kind = CycleOutcome::Kind;

// 2026-12-16 14:05:00 UTC.
constexpr WallTime kAt{std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + 14h + 5min};

class StatusTextTest : public ::testing::Test {
protected:
    // The texts show local time, so the zone is fixed to UTC: kAt then reads as 14:05 on any
    // machine. The C library has to be told to look at TZ again after the change.
    void SetUp() override {
#ifdef _WIN32
        // The Windows runtime expects an offset after the zone's name.
        _putenv_s("TZ", "UTC0");
        _tzset();
#else
        ::setenv("TZ", "UTC", 1);
        ::tzset();
#endif
    }
    // A finished cycle at kAt with an address. Cases in which none was found pass an empty one,
    // and a field not set here keeps the default of CycleOutcome, so without a nextTry the text
    // names no next try.
    static CycleOutcome Outcome(Kind kind, std::string address = "203.0.113.7") {
        CycleOutcome outcome;
        outcome.kind = kind;
        outcome.when = kAt;
        outcome.address = std::move(address);
        return outcome;
    }
};

TEST_F(StatusTextTest, EveryKindOfEndAsTheUserReadsIt) {
    struct Case {
        const char* label;
        CycleOutcome outcome;
        std::string host;
        std::string text;
        bool warning;
    };
    // Takes the outcome by value and hands back the changed copy, so each case stays a single
    // expression in the table.
    auto with = [](CycleOutcome o, auto change) {
        change(o);
        return o;
    };
    // The host and address appear only when the cycle went well: the silent echo case is given
    // "home" but does not show it. Having no account is not a failure and raises no warning. The
    // service's words lose their "ERROR: " and all after the first line; the escape character
    // becomes "?" and blanks at the end go, which leaves "bad ?[31mlogin".
    const Case cases[] = {
        {"updated", Outcome(Kind::Updated), "home.example.org",
         "home.example.org 203.0.113.7 \u2014 updated 14:05", false},
        {"updated, no host named", Outcome(Kind::Updated), "", "203.0.113.7 \u2014 updated 14:05",
         false},
        {"forced without an address", Outcome(Kind::Updated, ""), "", "updated 14:05", false},
        {"unchanged", Outcome(Kind::Unchanged), "home",
         "home 203.0.113.7 \u2014 unchanged, checked 14:05", false},
        {"service down",
         with(Outcome(Kind::NotDelivered),
              [](CycleOutcome& o) {
                  // curl's status 7 means that it could not connect, so the user reads "service
                  // unreachable" instead of a number.
                  o.deliveryFailure = DeliveryFailure::ExitStatus;
                  o.exitStatus = 7;
                  o.nextTry = kAt + 1min;
              }),
         "home", "Update not delivered 14:05 (service unreachable) \u2014 next try 14:06", true},
        {"curl's other statuses",
         with(Outcome(Kind::NotDelivered),
              [](CycleOutcome& o) {
                  o.deliveryFailure = DeliveryFailure::ExitStatus;
                  // A status without words of its own is shown as its number.
                  o.exitStatus = 52;
              }),
         "", "Update not delivered 14:05 (curl exit status 52)", true},
        {"curl missing",
         with(Outcome(Kind::NotDelivered),
              [](CycleOutcome& o) { o.deliveryFailure = DeliveryFailure::NotStarted; }),
         "", "Update not delivered 14:05 (curl not started)", true},
        {"refused: the service's words, first line only, no control characters",
         with(Outcome(Kind::Refused),
              [](CycleOutcome& o) { o.serviceText = "ERROR: bad \x1b[31mlogin  \nsecond"; }),
         "", "Update refused 14:05 (bad ?[31mlogin)", true},
        {"refused, try again",
         with(Outcome(Kind::Refused),
              [](CycleOutcome& o) {
                  o.serviceText = "ERROR: DNS down; try again later\n";
                  o.tryAgain = true;
                  o.nextTry = kAt + 2min;
              }),
         "", "Update refused 14:05 (DNS down; try again later) \u2014 next try 14:07", true},
        {"echo silent",
         with(Outcome(Kind::CheckFailed, ""),
              [](CycleOutcome& o) {
                  o.checkFailure = CheckFailure::TimedOut;
                  o.nextTry = kAt + 4min;
              }),
         "home", "Address check failed 14:05 (timed out) \u2014 next try 14:09", true},
        {"script gave nothing",
         with(Outcome(Kind::CheckFailed, ""),
              [](CycleOutcome& o) { o.checkFailure = CheckFailure::Empty; }),
         "", "Address check failed 14:05 (no address given)", true},
        {"no account", Outcome(Kind::NothingToDo, ""), "", "No account set 14:05", false},
        {"a script's address with its line break", Outcome(Kind::Updated, "198.51.100.1\r\n"), "",
         "198.51.100.1 \u2014 updated 14:05", false},
        {"both families",
         with(Outcome(Kind::Updated), [](CycleOutcome& o) { o.address6 = "2001:db8::1"; }), "home",
         "home 203.0.113.7 2001:db8::1 \u2014 updated 14:05", false},
        {"refused at length: what happened, then what comes next, cut between words",
         with(Outcome(Kind::Refused),
              [](CycleOutcome& o) {
                  // The clause after the semicolon tells the user what to do, so it is kept whole
                  // and the part before it gives way. "Could not send or receive, because the DNS"
                  // is 42 characters; with the ellipsis and the 17 of "; try again later" that
                  // makes 60, and the next word, "server", would not fit.
                  o.serviceText =
                      "ERROR: Could not send or receive, because the DNS server did "
                      "not answer; try again later";
                  o.tryAgain = true;
              }),
         "",
         "Update refused 14:05 (Could not send or receive, because the DNS\u2026; try again later)",
         true},
        {"refused at length, no clause to keep",
         with(Outcome(Kind::Refused),
              [](CycleOutcome& o) {
                  // Without a semicolon there is no last clause to keep, and a comma does not
                  // count as one. The text through "so it" is 59 characters, 60 with the ellipsis.
                  o.serviceText =
                      "ERROR: the host name is not one of this account's hosts, and "
                      "so it was left as it is";
              }),
         "",
         "Update refused 14:05 (the host name is not one of this account's hosts, and so it\u2026)",
         true},
        {"IPv6 ticked, none to publish: why",
         with(Outcome(Kind::Unchanged),
              [](CycleOutcome& o) {
                  // A cycle that went well still says why IPv6 is absent, behind a dash of its
                  // own, and raises no warning for it.
                  o.ipv6Missing = "no IPv6 address to publish: only fd00::1 (unique local)";
              }),
         "home",
         "home 203.0.113.7 \u2014 unchanged, checked 14:05 \u2014 no IPv6 address to publish: only "
         "fd00::1 (unique local)",
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusText(c.outcome, c.host), c.text) << c.label;
        EXPECT_EQ(ShowsWarning(c.outcome), c.warning) << c.label;
    }
}

// The Windows notification area shows 127 UTF-16 units: the hint stays last and whole, and a
// longer status ends at a word's end with an ellipsis, never inside a character.
TEST_F(StatusTextTest, TheTipKeepsTheHintLastAndCutsBetweenWords) {
    // Counts the bytes that do not continue a UTF-8 character, so it counts characters. That
    // equals UTF-16 units only for characters that need no surrogate pair, as all of these do: a
    // dash is three bytes but one unit.
    auto units = [](const std::string& text) {
        std::size_t n = 0;
        for (const char c : text)
            n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    };
    std::string dashes;
    for (int i = 0; i < 120; ++i)
        dashes += "\u2014";
    const std::string words = "Update refused 14:05 (" + std::string(30, 'w') +
                              ") \u2014 next try " +
                              "14:07 \u2014 and then a few words more to go past the end of it";
    // Of the 127 units the hint takes 20, its line break 1 and the ellipsis 1, which leaves 105
    // for a status that is cut. "x" and 104 dashes fill that exactly, at three bytes a dash. In
    // the last case the text through "go" is 104 units and "past" no longer fits. In the "home"
    // case "no" would end at 106, so the cut falls after the dash, which is then dropped too. An
    // empty status gives the hint alone, without a line break.
    const struct {
        const char* label;
        std::string status;
        std::string tip;
    } cases[] = {
        {"nothing to show", "", "Right-click for menu"},
        {"short", "home 203.0.113.7 \u2014 updated 14:05",
         "home 203.0.113.7 \u2014 updated 14:05\nRight-click for menu"},
        {"long: cut after a word, the dash before it left out",
         "home " + std::string(80, 'h') + " \u2014 updated 14:05 \u2014 no IPv6 address to publish",
         "home " + std::string(80, 'h') + " \u2014 updated 14:05\u2026\nRight-click for menu"},
        {"one long word: cut at the limit", "x" + dashes,
         "x" + dashes.substr(0, 3 * 104) + "\u2026\nRight-click for menu"},
        {"long at the end", words,
         words.substr(0, words.rfind(" past ")) + "\u2026\nRight-click for menu"},
    };
    for (const auto& c : cases) {
        const std::string tip = TrayTip(c.status);
        EXPECT_EQ(tip, c.tip) << c.label;
        EXPECT_LE(units(tip), 127u) << c.label;
    }
}

}  // namespace
}  // namespace ddns
