// What the local network's gateway says of its own external address, and what that tells.
#pragma once

#include <string>

#include "core/network.h"

namespace ddns {

// The local network's gateway, asked for its own external IPv4 address.
class GatewayAddress {
public:
    virtual ~GatewayAddress() = default;
    // The address the gateway reports, in dotted decimal; empty when no gateway answered with one.
    virtual std::string External(NetworkWait& wait) = 0;
};

// Whether `address` is IPv4 shared address space (100.64.0.0/10) or private (10/8, 172.16/12,
// 192.168/16): an address no one outside reaches this network by.
bool SharedOrPrivate(const std::string& address);

// The gateway's own address when it shows that `echoed` cannot reach this machine from outside:
// a shared or private address other than the echoed one. Empty otherwise, and with no gateway.
std::string UpstreamNat(const std::string& gatewayExternal, const std::string& echoed);

// What the status says of a network behind carrier-grade NAT, the gateway's address named.
std::string UpstreamNatText(const std::string& gatewayExternal);

}  // namespace ddns
