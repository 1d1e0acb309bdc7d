// The machine's IPv6 address to publish: global, stable and the same from check to check.
#include "core/ipv6_choice.h"

#include <algorithm>

namespace ddns {
namespace {

// Why `a` is not for the AAAA record, and how telling that is for the user (the lower, the
// closer to what could be published); nullptr for an address that is.
struct Refusal {
    const char* why = nullptr;
    int rank = 0;
};

// The first test that matches gives the reason, so the kind of address comes before its state: a
// temporary unique local address is told as "unique local", rank 2, not as "temporary", rank 0.
Refusal Unpublishable(const InterfaceAddress& a) {
    const auto& b = a.bytes;
    const auto zeros = [&b](std::size_t n) {
        return std::all_of(b.begin(), b.begin() + static_cast<long>(n),
                           [](std::uint8_t x) { return x == 0; });
    };
    // The mask drops the lowest bit, so both fc and fd as first byte match.
    if ((b[0] & 0xFE) == 0xFC)
        return {"unique local", 2};
    // Only the top two bits of the second byte count: fe80 up to febf.
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)
        return {"link-local", 4};
    if (zeros(15) && b[15] == 1)
        return {"loopback", 5};
    if (b[0] == 0xFF)
        return {"multicast", 3};
    if (zeros(10) && b[10] == 0xFF && b[11] == 0xFF)
        return {"IPv4-mapped", 3};
    // Keeps first bytes 0x20 to 0x3F. The unspecified address "::" has no test of its own and is
    // refused here. 6to4 and Teredo lie inside this range, which is why they are tested after it.
    if ((b[0] & 0xE0) != 0x20)  // outside 2000::/3
        return {"not global", 3};
    if (b[0] == 0x20 && b[1] == 0x02)
        return {"6to4", 1};
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0)
        return {"Teredo", 1};
    if (a.temporary)
        return {"temporary", 0};
    if (a.deprecated || a.preferredSeconds == 0)
        return {"deprecated", 0};
    if (a.tentative)
        return {"tentative", 0};
    if (a.duplicate)
        return {"duplicate", 0};
    return {};
}

bool Publishable(const InterfaceAddress& a) {
    return Unpublishable(a).why == nullptr;
}

}  // namespace

std::optional<std::string> ChooseIpv6Address(const std::vector<InterfaceAddress>& addresses) {
    const InterfaceAddress* best = nullptr;
    for (const InterfaceAddress& a : addresses) {
        if (!Publishable(a))
            continue;
        // kForever is the largest 32-bit value, so an address without an end to its preference
        // beats one with a finite lifetime. Equal lifetimes are settled by comparing the bytes,
        // which makes the result independent of the order the system lists them in.
        if (!best || a.preferredSeconds > best->preferredSeconds ||
            (a.preferredSeconds == best->preferredSeconds && a.bytes < best->bytes))
            best = &a;
    }
    if (!best)
        return std::nullopt;
    return Ipv6Text(best->bytes);
}

std::string NoIpv6AddressText(const std::vector<InterfaceAddress>& addresses) {
    const InterfaceAddress* named = nullptr;
    Refusal namedWhy;
    for (const InterfaceAddress& a : addresses) {
        const Refusal refusal = Unpublishable(a);
        // The strict comparison keeps the first of equally ranked addresses. A publishable address
        // has no reason and is passed over, so after a failed choice "none found" means the list
        // was empty.
        if (refusal.why && (!named || refusal.rank < namedWhy.rank)) {
            named = &a;
            namedWhy = refusal;
        }
    }
    const std::string lead = "no IPv6 address to publish: ";
    if (!named) {
        return lead + "none found";
    }
    return lead + "only " + Ipv6Text(named->bytes) + " (" + namedWhy.why + ")";
}

std::string Ipv6Text(const std::array<std::uint8_t, 16>& bytes) {
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < groups.size(); ++i)
        groups[i] = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    // One past the last group means no run: the writing loop below never reaches that index.
    std::size_t runStart = groups.size();
    std::size_t runLength = 0;
    for (std::size_t i = 0; i < groups.size();) {
        std::size_t end = i;
        while (end < groups.size() && groups[end] == 0)
            ++end;
        // A strictly longer run is needed to replace an earlier one, so the first of equals stays.
        // A lone zero group is never taken and is written as "0".
        if (end - i > runLength && end - i >= 2) {
            runStart = i;
            runLength = end - i;
        }
        i = end == i ? i + 1 : end;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i == runStart) {
            text += "::";
            // The loop's own increment skips the last group of the run. For 2001:db8:0:0:0:0:0:1
            // the run starts at 2 with length 5, so i becomes 6, then 7, the final 1.
            i += runLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':')
            text += ':';
        bool leading = true;
        // Four hex digits from the top, leading zeros dropped: 0x0db8 gives "db8". The lowest
        // digit is written even when zero, so a zero group outside the run still shows.
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = groups[i] >> shift & 0xF;
            if (digit == 0 && leading && shift > 0)
                continue;
            leading = false;
            text += kHex[digit];
        }
    }
    return text;
}

}  // namespace ddns
