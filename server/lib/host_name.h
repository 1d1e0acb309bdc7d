// Host names, zones and address text as DNS takes them.
#pragma once

#include <string>
#include <vector>

namespace ddns::server {

// A fully qualified host name as DNS takes it: two labels or more of letters, digits and
// hyphens (no hyphen at either end), each 1 to 63 bytes, 253 in all, an optional final dot.
bool IsFullyQualifiedHostName(const std::string& name);

// Lower case, without the final dot: the form host names are compared and stored in.
std::string CanonicalHostName(const std::string& name);

// The zone among `zones` (canonical) that holds the canonical `host`: the longest; empty when
// none does.
std::string ZoneOf(const std::vector<std::string>& zones, const std::string& host);

// The text is one IPv4 or IPv6 address.
bool IsIpv4Address(const std::string& text);
bool IsIpv6Address(const std::string& text);

}  // namespace ddns::server
