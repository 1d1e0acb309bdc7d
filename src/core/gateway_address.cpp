// What the local network's gateway says of its own external address, and what that tells.
#include "core/gateway_address.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ddns {
namespace {

// `text` as a 32-bit IPv4 address, when it is one in dotted decimal and nothing else.
std::optional<std::uint32_t> Ipv4Of(std::string_view text) {
    std::uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') {
                return std::nullopt;
            }
            text.remove_prefix(1);
        }
        unsigned octet = 0;
        // Parsing into an unsigned number refuses a sign, and an empty part fails with an error.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), octet);
        const auto digits = static_cast<std::size_t>(end - text.data());
        // A leading zero is refused because 010 could be read as 10 or as octal 8; a lone 0
        // passes.
        if (error != std::errc{} || digits == 0 || digits > 3 || octet > 255 ||
            (digits > 1 && text.front() == '0')) {
            return std::nullopt;
        }
        // The first octet ends in the top byte: 10, 1, 2, 3 gives 0x0A010203.
        value = value << 8 | octet;
        text.remove_prefix(digits);
    }
    if (!text.empty()) {
        return std::nullopt;
    }
    return value;
}

// `prefix` must lie between 1 and 32, as a 32-bit value may not be shifted by 32.
struct Block {
    std::uint32_t network;
    int prefix;
};
constexpr std::array<Block, 4> kNotReachable{{
    {0x64400000, 10},  // 100.64.0.0/10, carriers' shared address space
    {0x0A000000, 8},   // 10.0.0.0/8
    {0xAC100000, 12},  // 172.16.0.0/12
    {0xC0A80000, 16},  // 192.168.0.0/16
}};

}  // namespace

bool SharedOrPrivate(const std::string& address) {
    const auto value = Ipv4Of(address);
    // Empty, malformed and IPv6 text all count as neither shared nor private.
    if (!value) {
        return false;
    }
    for (const Block& block : kNotReachable) {
        // Compares only the network bits. With prefix 12, octets starting 172, 20 shift down to
        // 0xAC1 and match the third block; 172, 32 gives 0xAC2 and does not.
        if (*value >> (32 - block.prefix) == block.network >> (32 - block.prefix)) {
            return true;
        }
    }
    return false;
}

std::string UpstreamNat(const std::string& gatewayExternal, const std::string& echoed) {
    // An empty gateway address fails the first test. Comparing text suffices, since the parser
    // accepts just one spelling of each address.
    return SharedOrPrivate(gatewayExternal) && gatewayExternal != echoed ? gatewayExternal
                                                                         : std::string{};
}

std::string UpstreamNatText(const std::string& gatewayExternal) {
    return "this network is behind carrier-grade NAT (the gateway's own address is " +
           gatewayExternal + "), so the published address cannot reach this machine from outside";
}

}  // namespace ddns
