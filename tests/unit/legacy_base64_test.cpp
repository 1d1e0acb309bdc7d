#include "settings/legacy_base64.h"

#include <gtest/gtest.h>

namespace ddns {
namespace {

struct Case {
    const char* text;
    std::string password;
};

TEST(LegacyBase64, DecodesByTheOldRules) {
    const std::string long57(57, 'x');
    const std::string long58 = long57 + "y";
    const Case cases[] = {
        {"", ""},
        {"cGFzcw==", "pass"},
        {"cGFzcw", "pass"},           // without its "=" characters
        {"cGF=zcw==", "pass"},        // an "=" in the middle does not stop decoding
        {"cG Fz\r\ncw==\r", "pass"},  // blanks, breaks and a stray CR are skipped
        {"cGFzX", "pas"},             // one value left over gives nothing
        {"cGFzcw!!??", "pass"},       // any character outside the alphabet
        {"IlxcIg==", "\"\\\\\""},
        {"/w==", "\xff"},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeLegacyBase64(c.text), c.password) << "text: " << c.text;
    }
    // Lines of 76 characters broken by CR LF, as old stores wrote passwords of over 57 bytes.
    const std::string line =
        "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4";
    ASSERT_EQ(line.size(), 76u);
    EXPECT_EQ(DecodeLegacyBase64(line), long57);
    EXPECT_EQ(DecodeLegacyBase64(line + "\r\neQ=="), long58);
}

}  // namespace
}  // namespace ddns
