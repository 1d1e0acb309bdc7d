// The zone's own servers asked with ldns: found through the system's resolver, then asked directly.
#pragma once

#include "core/dns_verdict.h"

struct ldns_struct_resolver;

namespace ddns {

// A resolver of the system's: the servers it asks, as the platform knows them; nullptr when it
// knows none.
using SystemResolver = ldns_struct_resolver* (*)();

// Finds the name's zone (its SOA) and the zone's servers (its NS) through the system's resolver,
// then asks the first three of them directly, primary first, over UDP
// with TCP when the answer is cut, with recursion off. The whole stays within kBound; the asking
// runs on a thread of its own while `wait` runs. Safe to use from several threads.
class LdnsZoneServers : public ZoneServers {
public:
    static constexpr std::chrono::seconds kBound{4};
    explicit LdnsZoneServers(SystemResolver system) : system_(system) {}
    Look Ask(const std::string& name, bool ipv6, NetworkWait& wait) override;

private:
    SystemResolver system_;
};

}  // namespace ddns
