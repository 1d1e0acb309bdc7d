/*
 * Checks two functions that undo each other: SplitCommandLine cuts a line into arguments by the
 * Windows quoting rules, and QuoteArgument turns one text into a quoted argument. Fixed tables pin
 * down the rules for quotes and backslashes, then random texts are quoted and split again and must
 * come back unchanged.
 */
#include "core/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace ddns {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheWindowsRules) {
    const std::pair<const char*, Args> cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"curl", {"curl"}},
        {"  curl   --silent\t-x ", {"curl", "--silent", "-x"}},
        {"\"C:\\Program Files\\ip.bat\" a", {"C:\\Program Files\\ip.bat", "a"}},
        {"\"C:\\dir\\\" rest", {"C:\\dir\\", "rest"}},  // no escapes in the program name
        {"\"unterminated program", {"unterminated program"}},
        {"p a\\b c\\\\d", {"p", "a\\b", "c\\\\d"}},  // backslashes alone are literal
        {"p a\\\"b", {"p", "a\"b"}},                 // 2n+1 backslashes: n and a quote
        {"p \"a\\\\\" b", {"p", "a\\", "b"}},        // 2n backslashes: n, quote toggles
        {"p \"a\\\\\\\"b\"", {"p", "a\\\"b"}},
        {"p \"a b\"c\" d\"", {"p", "a bc d"}},
        {"p \"\" x", {"p", "", "x"}},
        {"p \"a\"\"b\"", {"p", "a\"b"}},  // "" inside quotes is a quote
        {"p \"open ended", {"p", "open ended"}},
        {"p --data \"hn=-&IP=1.2.3.4\" https://h/u/",
         {"p", "--data", "hn=-&IP=1.2.3.4", "https://h/u/"}},
        {"p \"a\nb\"", {"p", "a\nb"}},
    };
    for (const auto& [line, args] : cases) {
        EXPECT_EQ(SplitCommandLine(line), args) << "line: " << line;
    }
}

// Quotes are added even around plain text. Backslashes are doubled only in front of a quote, which
// includes the closing one: a\b stays as it is, while a trailing backslash becomes two.
TEST(QuoteArgument, QuotesAndEscapesOnlyWhatItMust) {
    EXPECT_EQ(QuoteArgument("hn=-"), "\"hn=-\"");
    EXPECT_EQ(QuoteArgument(""), "\"\"");
    EXPECT_EQ(QuoteArgument("a\\b"), "\"a\\b\"");
    EXPECT_EQ(QuoteArgument("a\"b"), "\"a\\\"b\"");
    EXPECT_EQ(QuoteArgument("a\\\"b"), "\"a\\\\\\\"b\"");
    EXPECT_EQ(QuoteArgument("end\\"), "\"end\\\\\"");
}

TEST(QuoteArgument, SplittingGivesBackAnyText) {
    // The fixed seed repeats the same texts in every run, so a failure can be reproduced.
    std::mt19937 random(20261215);
    const std::string alphabet = "ab \t\"\\\n\r'&%$`#x\xff\x01";
    for (int round = 0; round < 5000; ++round) {
        std::string arg;
        const auto length = random() % 24;
        for (unsigned i = 0; i < length; ++i)
            arg.push_back(alphabet[random() % alphabet.size()]);
        // The second argument ends in a backslash in every round, right before the closing quote,
        // where a missing doubling would swallow the quote.
        const std::string line = "prog " + QuoteArgument(arg) + " " + QuoteArgument(arg + "\\");
        ASSERT_EQ(SplitCommandLine(line), (Args{"prog", arg, arg + "\\"})) << "line: " << line;
    }
}

}  // namespace
}  // namespace ddns
