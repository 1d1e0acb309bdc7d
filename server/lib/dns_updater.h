// Host records changed on the DNS primary by RFC 2136 dynamic update with TSIG.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/record_updater.h"
#include "lib/tsig_key.h"

namespace ddns::server {

// Changes host records on an authoritative DNS server by RFC 2136 dynamic update, signed with
// TSIG, after asking the server whether the record already holds the address.
class DnsUpdater : public RecordUpdater {
public:
    struct Settings {
        std::string server;  // an IPv4 or IPv6 address
        std::uint16_t port = 53;
        std::vector<std::string> zones;  // canonical zone names
        TsigKey key;
        std::uint32_t ttl = 60;                         // of every record written
        std::map<std::string, std::uint32_t> zoneTtls;  // zones whose records take another
        std::chrono::seconds timeout{3};
    };

    explicit DnsUpdater(Settings settings);

    // Why the primary cannot take changes now (it does not answer, or serves not every zone);
    // nothing when it can.
    std::optional<std::string> Problem() const;

    UpdateOutcome Apply(const std::string& host, const HostAddresses& addresses) override;
    UpdateOutcome ChangeTxt(const std::string& name, const std::string& value,
                            bool present) override;

private:
    std::mutex& LockFor(const std::string& host);
    std::uint32_t TtlOf(const std::string& zone) const;

    const Settings settings_;
    // A host's check and change run as one step, so two requests for it cannot interleave.
    std::array<std::mutex, 64> hostLocks_;
};

}  // namespace ddns::server
