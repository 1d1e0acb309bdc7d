// Addresses as callers give them in a form or a query.
#include "lib/given_address.h"

#include "lib/host_name.h"

namespace ddns::server {

std::string WithoutTrailingBreak(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.pop_back();
    return text;
}

bool AddAddress(const std::string& text, HostAddresses& addresses) {
    std::string& slot = IsIpv4Address(text) ? addresses.ipv4 : addresses.ipv6;
    if (!(IsIpv4Address(text) || IsIpv6Address(text)) || !slot.empty())
        return false;
    slot = text;
    return true;
}

}  // namespace ddns::server
