// Which of the machine's IPv6 addresses the AAAA record gets.
#include "core/ipv6_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ddns {
namespace {

// An address from eight groups, with what the system says of it.
InterfaceAddress At(std::initializer_list<unsigned> groups,
                    std::uint32_t preferred = InterfaceAddress::kForever) {
    // No flag is touched here, so the address has the flags InterfaceAddress starts with; With
    // sets one where a case needs it.
    InterfaceAddress a;
    std::size_t i = 0;
    // Nothing checks the count: pass exactly eight groups, two bytes each, to fill the sixteen
    // bytes of an address.
    for (unsigned group : groups) {
        // High byte first, the order of an address on the wire: 0xdb8 becomes 0x0d, 0xb8.
        a.bytes[i++] = static_cast<std::uint8_t>(group >> 8);
        a.bytes[i++] = static_cast<std::uint8_t>(group & 0xFF);
    }
    a.preferredSeconds = preferred;
    return a;
}

InterfaceAddress With(InterfaceAddress a, bool InterfaceAddress::*flag) {
    // The parameter is a copy, so the caller's address stays as it was.
    a.*flag = true;
    return a;
}

TEST(ChooseIpv6Address, OnlyAStableGlobalAddressIsPublished) {
    const InterfaceAddress stable = At({0x2001, 0xdb8, 0, 1, 0, 0, 0, 0x10});
    struct Case {
        const char* label;
        InterfaceAddress candidate;
    };
    // Each row has one reason to be refused, apart from "deprecated", which has both the flag and
    // zero seconds. The row "no preferred time left" shows that zero seconds are enough without
    // the flag.
    const Case refused[] = {
        {"temporary",
         With(At({0x2001, 0xdb8, 0, 1, 0xa, 0xb, 0xc, 0xd}), &InterfaceAddress::temporary)},
        {"deprecated",
         With(At({0x2001, 0xdb8, 0, 1, 0, 0, 0, 0x11}, 0), &InterfaceAddress::deprecated)},
        {"tentative", With(At({0x2001, 0xdb8, 0, 1, 0, 0, 0, 0x12}), &InterfaceAddress::tentative)},
        {"duplicate", With(At({0x2001, 0xdb8, 0, 1, 0, 0, 0, 0x13}), &InterfaceAddress::duplicate)},
        {"no preferred time left", At({0x2001, 0xdb8, 0, 1, 0, 0, 0, 0x14}, 0)},
        {"ULA", At({0xfd00, 0, 0, 1, 0, 0, 0, 1})},
        {"link-local", At({0xfe80, 0, 0, 0, 0, 0, 0, 1})},
        {"loopback", At({0, 0, 0, 0, 0, 0, 0, 1})},
        {"multicast", At({0xff02, 0, 0, 0, 0, 0, 0, 1})},
        {"IPv4-mapped", At({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201})},
        {"6to4", At({0x2002, 0xc000, 0x0201, 0, 0, 0, 0, 1})},
        {"Teredo", At({0x2001, 0, 0x4136, 0xe378, 0x8000, 0x63bf, 0x3fff, 0xfdd2})},
    };
    for (const Case& c : refused) {
        // Alone, the candidate yields nothing; ahead of a good address it must be passed over
        // without ending the search.
        EXPECT_EQ(ChooseIpv6Address({c.candidate}), std::nullopt) << c.label;
        EXPECT_EQ(ChooseIpv6Address({c.candidate, stable}), "2001:db8:0:1::10") << c.label;
    }
    EXPECT_EQ(ChooseIpv6Address({}), std::nullopt);
}

TEST(ChooseIpv6Address, TheLongestPreferredLifetimeThenTheLowestAddressWins) {
    // These two tie at 3600 seconds, so the address decides. It is compared from its first group
    // on: 2001:db8:0:1 is below 2001:db8:0:2, although low ends in 0x90 and high in 0x20.
    const InterfaceAddress high = At({0x2001, 0xdb8, 0, 2, 0, 0, 0, 0x20}, 3600);
    const InterfaceAddress low = At({0x2001, 0xdb8, 0, 1, 0, 0, 0, 0x90}, 3600);
    // The highest address of the three, so it can win only through its 7200 seconds.
    const InterfaceAddress lasting = At({0x2001, 0xdb8, 0, 3, 0, 0, 0, 0x30}, 7200);
    EXPECT_EQ(ChooseIpv6Address({high, low}), "2001:db8:0:1::90");
    EXPECT_EQ(ChooseIpv6Address({low, high}), "2001:db8:0:1::90") << "whatever the order";
    EXPECT_EQ(ChooseIpv6Address({high, low, lasting}), "2001:db8:0:3::30");
}

// With none to publish the user learns why, from the address that came closest.
TEST(NoIpv6AddressText, NamesTheAddressThatCameClosest) {
    const InterfaceAddress loopback = At({0, 0, 0, 0, 0, 0, 0, 1});
    const InterfaceAddress linkLocal = At({0xfe80, 0, 0, 0, 0, 0, 0, 1});
    const InterfaceAddress ula = At({0xfd00, 0, 0, 0, 0, 0, 0, 7});
    const InterfaceAddress temporary =
        With(At({0x2001, 0xdb8, 0, 1, 0xa, 0xb, 0xc, 0xd}), &InterfaceAddress::temporary);
    // Closeness rises from loopback through link-local and unique local to temporary. The last row
    // sets no deprecated flag, yet its zero seconds are reported as deprecated.
    const struct {
        std::vector<InterfaceAddress> found;
        std::string text;
    } cases[] = {
        {{}, "no IPv6 address to publish: none found"},
        {{loopback, linkLocal}, "no IPv6 address to publish: only fe80::1 (link-local)"},
        {{loopback, linkLocal, ula}, "no IPv6 address to publish: only fd00::7 (unique local)"},
        {{ula, temporary}, "no IPv6 address to publish: only 2001:db8:0:1:a:b:c:d (temporary)"},
        {{At({0x2001, 0xdb8, 0, 1, 0, 0, 0, 1}, 0)},
         "no IPv6 address to publish: only 2001:db8:0:1::1 (deprecated)"},
    };
    for (const auto& c : cases) {
        // The text is for lists that offer nothing to publish, so each row is first shown to be
        // such a list.
        EXPECT_FALSE(ChooseIpv6Address(c.found));
        EXPECT_EQ(NoIpv6AddressText(c.found), c.text);
    }
}

TEST(Ipv6Text, IsTheShortestStandardForm) {
    // Leading zeros are dropped and hex digits are lower case, so 0x0F00 gives f00. A run of two
    // or more zero groups becomes "::", also at the end or when it is the whole address.
    const std::pair<InterfaceAddress, const char*> cases[] = {
        {At({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
        {At({0x2001, 0xdb8, 0, 1, 0, 0, 0, 0}), "2001:db8:0:1::"},
        {At({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
        {At({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},  // one zero stays
        {At({0x2001, 0, 0, 1, 0, 0, 0, 1}), "2001:0:0:1::1"},             // the longer run is cut
        {At({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},     // the first of equals
        {At({0xABCD, 0x0F00, 0, 0, 0, 0, 0, 0x00ef}), "abcd:f00::ef"},
    };
    for (const auto& [address, text] : cases)
        EXPECT_EQ(Ipv6Text(address.bytes), text);
}

}  // namespace
}  // namespace ddns
