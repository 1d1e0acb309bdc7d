// Who a caller is: its address through trusted proxies, and the source limits count.
#include "lib/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "common/ascii_text.h"

namespace ddns::server {
namespace {

// Reads addresses as text and compares them as bytes, to find the key a caller's limits count
// under and the caller's address behind a chain of proxies. PlainAddress first brings mapped
// addresses to IPv4 form, so that ToBytes reports the family by which Contains picks networks.
// Parse builds the network list; Contains and ClientAddress only read it, and ClientAddress asks
// Contains whether to go one entry further left.
bool ToBytes(const std::string& text, std::array<unsigned char, 16>& bytes, int& family) {
    // inet_pton stops at the first NUL, so without this test an address followed by NUL and more
    // text would pass.
    if (text.find('\0') != std::string::npos)
        return false;
    if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) {
        family = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) {
        family = AF_INET6;
        return true;
    }
    return false;
}

}  // namespace

std::string PlainAddress(const std::string& address) {
    constexpr std::string_view kMapped = "::ffff:";
    if (address.size() > kMapped.size() && address.starts_with(kMapped) &&
        address.find('.') != std::string::npos) {
        return address.substr(kMapped.size());
    }
    return address;
}

std::string SourceOf(const std::string& address) {
    const std::string plain = PlainAddress(address);
    std::array<unsigned char, 16> bytes{};
    int family = 0;
    if (!ToBytes(plain, bytes, family) || family != AF_INET6)
        return plain;
    // Clears the lower 64 bits: 2001:db8:1:2:3:4:5:6 gives the key "2001:db8:1:2::/64".
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    return std::string(text) + "/64";
}

std::optional<TrustedProxies> TrustedProxies::Parse(const std::string& list) {
    TrustedProxies proxies;
    std::string item;
    auto take = [&]() -> bool {
        if (item.empty())
            return true;
        Network network;
        const auto slash = item.find('/');
        if (!ToBytes(item.substr(0, slash), network.bytes, network.family))
            return false;
        const int maxBits = network.family == AF_INET ? 32 : 128;
        network.prefixBits = maxBits;
        if (slash != std::string::npos) {
            const std::string bits = item.substr(slash + 1);
            const auto [end, error] =
                std::from_chars(bits.data(), bits.data() + bits.size(), network.prefixBits);
            // The number must fill the rest of the item and fit the family: "/8x", "/-1" and an
            // IPv4 "/33" fail the whole list.
            if (bits.empty() || error != std::errc{} || end != bits.data() + bits.size() ||
                network.prefixBits < 0 || network.prefixBits > maxBits)
                return false;
        }
        proxies.networks_.push_back(network);
        item.clear();
        return true;
    };
    for (char c : list) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!take())
                return std::nullopt;
        } else {
            item.push_back(c);
        }
    }
    // The last item has no separator after it.
    if (!take())
        return std::nullopt;
    return proxies;
}

bool TrustedProxies::Contains(const std::string& address) const {
    std::array<unsigned char, 16> bytes{};
    int family = 0;
    if (!ToBytes(PlainAddress(address), bytes, family))
        return false;
    for (const Network& network : networks_) {
        if (network.family != family)
            continue;
        int bits = network.prefixBits;
        bool match = true;
        for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
            // Compares byte by byte, the last one in part: /12 uses masks 0xFF and then 0xF0. A /0
            // never enters the loop and matches its whole family.
            const auto mask = static_cast<unsigned char>(bits >= 8 ? 0xFF : 0xFF << (8 - bits));
            if ((bytes[i] & mask) != (network.bytes[i] & mask)) {
                match = false;
                break;
            }
        }
        if (match)
            return true;
    }
    return false;
}

std::string TrustedProxies::ClientAddress(const std::string& peer,
                                          const std::string& forwardedFor) const {
    std::string address = PlainAddress(peer);
    std::size_t end = forwardedFor.size();
    while (Contains(address) && end > 0) {
        const auto comma = forwardedFor.rfind(',', end - 1);
        const std::size_t begin = comma == std::string::npos ? 0 : comma + 1;
        const std::string entry =
            PlainAddress(std::string(TrimBlanks(forwardedFor.substr(begin, end - begin), " \t\r")));
        std::array<unsigned char, 16> bytes{};
        int family = 0;
        // The last address that could be read stays the result; an empty entry ends the walk too.
        if (!ToBytes(entry, bytes, family))
            break;
        address = entry;
        end = comma == std::string::npos ? 0 : comma;
    }
    return address;
}

}  // namespace ddns::server
