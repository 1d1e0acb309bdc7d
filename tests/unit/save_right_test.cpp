#include "core/save_right.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ddns::test {
namespace {

// Who may change the machine's settings through its engine on Windows, by the kind of token
// the face runs with, and what the others are told.
TEST(SaveRight, FollowsTheKindOfTokenTheFaceRunsWith) {
    struct Case {
        const char* kind;
        TokenFacts token;
        SaveRight right;
        const char* told;  // a part of the refusal
    };
    const Case cases[] = {
        {"an elevated administrator", {.administrator = true}, SaveRight::May, ""},
        {"an administrator's filtered token (UAC)",
         {.filteredAdministrator = true},
         SaveRight::MustElevate,
         "Run as administrator"},
        {"a standard user", {}, SaveRight::MayNot, "Only an administrator"},
        {"LocalSystem", {.localSystem = true}, SaveRight::May, ""},
        // Every service that runs as LocalService shares its account, not only the engine.
        {"LocalService", {.localService = true}, SaveRight::MayNot, "Only an administrator"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaveRightOf(c.token), c.right) << c.kind;
        if (c.right == SaveRight::May) {
            EXPECT_EQ(SaveRefusalText(c.right), "") << c.kind;
        } else {
            EXPECT_THAT(SaveRefusalText(c.right), ::testing::StartsWith("These settings are the "
                                                                        "machine's"))
                << c.kind;
            EXPECT_THAT(SaveRefusalText(c.right), ::testing::HasSubstr(c.told)) << c.kind;
        }
    }
}

}  // namespace
}  // namespace ddns::test
