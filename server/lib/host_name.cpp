// Host names, zones and address text as DNS takes them.
#include "lib/host_name.h"

#include <arpa/inet.h>

#include <cctype>

#include "common/ascii_text.h"

namespace ddns::server {

// Judges names and addresses by their text alone, without asking DNS. The name check accepts upper
// case and one final dot, while ZoneOf compares byte for byte, so its host and zones must have
// gone through CanonicalHostName first.
bool IsFullyQualifiedHostName(const std::string& name) {
    std::string text = name;
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    if (text.empty() || text.size() > 253)
        return false;
    int labels = 0;
    std::size_t start = 0;
    // Running up to and including the size catches an empty last label: "a.b.." is "a.b." by now,
    // and its turn at position 4 finds length 0.
    while (start <= text.size()) {
        std::size_t end = text.find('.', start);
        if (end == std::string::npos)
            end = text.size();
        const std::size_t length = end - start;
        if (length == 0 || length > 63 || text[start] == '-' || text[end - 1] == '-')
            return false;
        for (std::size_t i = start; i < end; ++i) {
            // isalnum is undefined for negative values, which a plain char above 127 can be.
            const auto c = static_cast<unsigned char>(text[i]);
            if (!std::isalnum(c) && c != '-')
                return false;
        }
        ++labels;
        start = end + 1;
    }
    return labels >= 2;
}

std::string CanonicalHostName(const std::string& name) {
    std::string out = LowerAscii(name);
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

std::string ZoneOf(const std::vector<std::string>& zones, const std::string& host) {
    std::string best;
    for (const std::string& zone : zones) {
        // The byte before the suffix must be a dot: "badexample.org" ends with "example.org", but
        // has "d" at 14 - 11 - 1 = 2, so it is outside that zone.
        const bool inside = host == zone || (host.size() > zone.size() && host.ends_with(zone) &&
                                             host[host.size() - zone.size() - 1] == '.');
        if (inside && zone.size() > best.size())
            best = zone;
    }
    return best;
}

bool IsIpv4Address(const std::string& text) {
    unsigned char buffer[4];
    // inet_pton stops at the first NUL, so without this search an address followed by NUL and
    // other bytes would pass.
    return text.find('\0') == std::string::npos && inet_pton(AF_INET, text.c_str(), buffer) == 1;
}

bool IsIpv6Address(const std::string& text) {
    unsigned char buffer[16];
    return text.find('\0') == std::string::npos && inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace ddns::server
