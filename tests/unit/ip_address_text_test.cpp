/*
 * Checks which texts pass as a single bare IPv4 or IPv6 address. Blanks, a line end, brackets, a
 * zone or appended text make it fail, so that an accepted text holds the address and nothing more.
 */
#include "core/ip_address_text.h"

#include <gtest/gtest.h>

namespace ddns::test {
namespace {

TEST(IsIpAddressText, TakesOneAddressAndNothingElse) {
    // A dotted tail fills two of the eight groups, so six may stand before it; "::" may replace a
    // single group.
    const char* addresses[] = {
        "0.0.0.0",
        "203.0.113.255",
        "::",
        "::1",
        "2001:db8::1",
        "2001:DB8:0:0:0:0:0:1",
        "fe80::",
        "1:2:3:4:5:6:7::",
        "::ffff:192.0.2.1",
        "1:2:3:4:5:6:192.0.2.1",
        "1::2:3:4:5:6:7",
    };
    for (const char* text : addresses) {
        EXPECT_TRUE(IsIpAddressText(text)) << text;
    }
    // Seven groups plus a dotted tail make nine, and eight groups leave "::" nothing to stand for.
    const char* others[] = {
        "",
        "1.2.3",
        "1.2.3.4.5",
        "256.1.1.1",
        "01.2.3.4",
        "1.2.3.4\n",
        " 1.2.3.4",
        "1.2.3.4 -o x",
        "1.2.3.4&hn=x",
        "1..2.3",
        "1.2.3.",
        ":",
        ":::",
        "1:2",
        "1::2::3",
        "1:2:3:4:5:6:7:8:9",
        "12345::",
        "1:2:3:4:5:6:7:8::",
        "::1:2:3:4:5:6:7:8",
        "1:",
        ":1::",
        "g::1",
        "::ffff:1.2.3",
        "1:2:3:4:5:6:7:1.2.3.4",
        "[::1]",
        "fe80::1%eth0",
    };
    for (const char* text : others) {
        EXPECT_FALSE(IsIpAddressText(text)) << text;
    }
}

}  // namespace
}  // namespace ddns::test
