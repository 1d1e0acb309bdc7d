// The machine's IPv6 addresses and their flags, from netlink.
#pragma once

#include "core/ipv6_choice.h"

namespace ddns {

// The machine's IPv6 addresses with their flags and lifetimes, from a netlink dump.
class NetlinkInterfaceAddresses : public InterfaceAddresses {
public:
    std::vector<InterfaceAddress> Ipv6Addresses() override;
};

}  // namespace ddns
