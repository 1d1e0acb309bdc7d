// Whether a text is one IP address and nothing else.
#pragma once

#include <string_view>

namespace ddns {

// Whether `text` is exactly one IPv4 address in dotted decimal ("192.0.2.1") or one IPv6
// address in its text forms ("2001:db8::1", "::ffff:192.0.2.1"), with nothing around it.
bool IsIpAddressText(std::string_view text);

}  // namespace ddns
