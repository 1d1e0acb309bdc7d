#include "core/ipv6_choice.h"

#include <algorithm>

namespace ddns {
namespace {

bool Publishable(const InterfaceAddress& a) {
    const auto& b = a.bytes;
    const bool globalUnicast = (b[0] & 0xE0) == 0x20;  // 2000::/3; no ULA, link-local, ...
    const bool sixToFour = b[0] == 0x20 && b[1] == 0x02;
    const bool teredo = b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0;
    return globalUnicast && !sixToFour && !teredo && !a.temporary && !a.deprecated &&
           !a.tentative && !a.duplicate && a.preferredSeconds > 0;
}

}  // namespace

std::optional<std::string> ChooseIpv6Address(const std::vector<InterfaceAddress>& addresses) {
    const InterfaceAddress* best = nullptr;
    for (const InterfaceAddress& a : addresses) {
        if (!Publishable(a))
            continue;
        if (!best || a.preferredSeconds > best->preferredSeconds ||
            (a.preferredSeconds == best->preferredSeconds && a.bytes < best->bytes))
            best = &a;
    }
    if (!best)
        return std::nullopt;
    return Ipv6Text(best->bytes);
}

std::string Ipv6Text(const std::array<std::uint8_t, 16>& bytes) {
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < groups.size(); ++i)
        groups[i] = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    std::size_t runStart = groups.size();
    std::size_t runLength = 0;
    for (std::size_t i = 0; i < groups.size();) {
        std::size_t end = i;
        while (end < groups.size() && groups[end] == 0)
            ++end;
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
            i += runLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':')
            text += ':';
        bool leading = true;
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
