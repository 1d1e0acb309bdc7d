// What a system brings to the update engine: store, processes, network.
#pragma once

#include <string>

#include "core/cycle_gate.h"
#include "core/dns_verdict.h"
#include "core/gateway_address.h"
#include "core/ipv6_choice.h"
#include "core/network.h"
#include "core/process.h"
#include "core/process_place.h"
#include "settings/autostart.h"
#include "settings/machine_protection.h"
#include "settings/registry_hive.h"

namespace ddns {

// What a system brings to the update engine: the store, the processes and the network, and
// nothing of a window. Each is made once per program; the first cycle's early work uses them
// from its own thread before the window exists, so the hive must serve several threads.
struct SystemParts {
    RegistryHive& hive;
    MachineProtection& protection;
    AutoStartEntries& autoStartEntries;
    ProcessPlace& place;
    ProcessStarter& starter;
    Connector& connector;
    InterfaceAddresses& interfaces;  // the machine's IPv6 addresses
    std::string curl;                // the tool's name as the runner looks for it
    std::string addressEchoUrl;
    std::string updateUrl;
    // Shared with the other programs that send for the machine's store; none where no other can.
    CycleGate* gate = nullptr;
    // What asks the zone's own servers for the record; none where the system has no way to.
    ZoneServers* zoneServers = nullptr;
    // What asks the local network's gateway for its own external address; none where it cannot.
    GatewayAddress* gateway = nullptr;
};

}  // namespace ddns
