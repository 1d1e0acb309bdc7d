// Who a caller is: its address through trusted proxies, and the source limits count.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace ddns::server {

// The reverse proxies whose X-Forwarded-For the service believes: addresses or networks
// ("10.0.0.0/8", "::1").
class TrustedProxies {
public:
    // Comma- or blank-separated; nullopt when an entry is not an address or network.
    static std::optional<TrustedProxies> Parse(const std::string& list);

    bool Contains(const std::string& address) const;

    // The caller's address: the peer's own, unless the peer is a trusted proxy; then the
    // nearest address in X-Forwarded-For that is not a trusted proxy (read from the right, as
    // each proxy appends the one it saw). An entry that is not an address ends the walk.
    std::string ClientAddress(const std::string& peer, const std::string& forwardedFor) const;

private:
    struct Network {
        std::array<unsigned char, 16> bytes{};
        int family = 0;
        int prefixBits = 0;
    };
    std::vector<Network> networks_;
};

// An IPv4 address that arrived as IPv4-mapped IPv6 ("::ffff:192.0.2.1") in its IPv4 form.
std::string PlainAddress(const std::string& address);

// Where a caller comes from, as limits count it: an IPv4 address, or the /64 network of an
// IPv6 address ("2001:db8:1:2::/64"), since one subscriber holds a whole /64. Text that is no
// address is its own key.
std::string SourceOf(const std::string& address);

}  // namespace ddns::server
