// The local network's gateway asked for its own external address: NAT-PMP, then UPnP-IGD.
#pragma once

#include <chrono>

#include "core/gateway_address.h"

namespace ddns {

// Asks the default gateway by NAT-PMP (libnatpmp) and, when that gives no address, the
// network's UPnP Internet Gateway Device (libminiupnpc); with no default route, nothing. The asking
// runs on a thread of its own while `wait` runs, and is waited for kBound at most: a gateway slower
// than that is none.
class NatGateway : public GatewayAddress {
public:
    static constexpr std::chrono::milliseconds kBound{3000};
    std::string External(NetworkWait& wait) override;
};

}  // namespace ddns
