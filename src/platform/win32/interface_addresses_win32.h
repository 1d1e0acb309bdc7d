// The machine's IPv6 addresses and their flags, from GetAdaptersAddresses.
#pragma once

#include "core/ipv6_choice.h"

namespace ddns {

// The machine's IPv6 addresses with how they were made, their duplicate detection and their
// lifetimes, from GetAdaptersAddresses.
class Win32InterfaceAddresses : public InterfaceAddresses {
public:
    std::vector<InterfaceAddress> Ipv6Addresses() override;
};

}  // namespace ddns
