// The machine's IPv6 address to publish: global, stable and the same from check to check.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ddns {

// One IPv6 address of the machine's interfaces, as the system describes it.
struct InterfaceAddress {
    static constexpr std::uint32_t kForever = 0xFFFFFFFF;

    std::array<std::uint8_t, 16> bytes{};
    bool temporary = false;   // a privacy address, made to change
    bool deprecated = false;  // on its way out
    bool tentative = false;   // duplicate detection has not finished
    bool duplicate = false;   // duplicate detection failed
    std::uint32_t preferredSeconds = kForever;
};

// The machine's IPv6 addresses; the platform reads them.
class InterfaceAddresses {
public:
    virtual ~InterfaceAddresses() = default;
    // Empty when there are none or they cannot be read.
    virtual std::vector<InterfaceAddress> Ipv6Addresses() = 0;
};

// The address the AAAA record is to hold: global unicast, stable (not temporary, deprecated,
// tentative or duplicate), and none of ULA, link-local, loopback, multicast, IPv4-mapped, 6to4
// or Teredo. Among several, the longest preferred lifetime, then the lowest address, so the
// choice does not flip between checks. In its shortest text form; nullopt when none qualifies.
std::optional<std::string> ChooseIpv6Address(const std::vector<InterfaceAddress>& addresses);

// When ChooseIpv6Address finds none: why, for the user, naming the address that came
// closest ("no IPv6 address to publish: only fd00::1 (unique local)").
std::string NoIpv6AddressText(const std::vector<InterfaceAddress>& addresses);

// RFC 5952's text of an IPv6 address: lower case, the longest run of two or more zero groups
// (the first of equals) as "::".
std::string Ipv6Text(const std::array<std::uint8_t, 16>& bytes);

}  // namespace ddns
