// What the zone's own servers say of the record, judged against what was delivered.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/cycle_outcome.h"
#include "core/network.h"
#include "settings/client_config.h"

namespace ddns {

// One authoritative server's answer for one record type.
struct ServerAnswer {
    bool answered = false;  // authoritatively: the record's addresses, or that it has none
    bool primary = false;   // the zone's primary (its SOA names it)
    std::vector<std::string> addresses;
};

// What the zone's servers answered for one record type.
struct ZoneAnswer {
    std::vector<ServerAnswer> servers;
    std::chrono::seconds refresh{0};  // the zone's SOA refresh: how long secondaries may lag
};

// Judges the servers' answers for `delivered`, `sinceDelivery` after it was sent.
DnsVerdict Judge(const ZoneAnswer& zone, const std::string& delivered,
                 std::chrono::seconds sinceDelivery);
// The worse of two verdicts (one per address family).
DnsVerdict Worse(const DnsVerdict& a, const DnsVerdict& b);
// The full name the update changes, when the settings name one: the host field with a dot in it.
std::optional<std::string> VerifiedName(const ClientConfig& config);
// The verdict in the status's words.
std::string DnsStateText(const DnsVerdict& verdict);

// Asks the zone's own servers for a name's records, not a cache: finds the zone and its servers
// through the system's resolver, then asks the first few of them directly, with recursion off,
// within a bound of a few seconds, letting `wait` run meanwhile.
class ZoneServers {
public:
    virtual ~ZoneServers() = default;
    struct Look {
        bool zoneFound = false;
        ZoneAnswer a;
        ZoneAnswer aaaa;  // asked only when `ipv6`
    };
    virtual Look Ask(const std::string& name, bool ipv6, NetworkWait& wait) = 0;
};

}  // namespace ddns
