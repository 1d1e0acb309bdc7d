// Where host records live, and what became of a change.
#pragma once

#include <string>

namespace ddns::server {

// What became of one host's address record.
struct UpdateOutcome {
    enum class Kind {
        Changed,    // the record now holds the address
        Unchanged,  // it held the address already; nothing was sent
        Failed,     // the change could not be made now; `detail` says why
    };
    Kind kind = Kind::Failed;
    std::string detail;
};

// The addresses one update gives a host: IPv4 (A), IPv6 (AAAA) or both. A family left empty
// is not touched.
struct HostAddresses {
    std::string ipv4;
    std::string ipv6;

    // "192.0.2.1", "2001:db8::1" or "192.0.2.1 2001:db8::1"
    std::string Text(const char* between = " ") const {
        return ipv4.empty() || ipv6.empty() ? ipv4 + ipv6 : ipv4 + between + ipv6;
    }
    bool operator==(const HostAddresses&) const = default;
};

// Where host records live: DNS for the service, a file for the tests' stand-in.
class RecordUpdater {
public:
    virtual ~RecordUpdater() = default;
    // `host` is canonical. Both families change together or not at all; Unchanged only when
    // every family given held its address already.
    virtual UpdateOutcome Apply(const std::string& host, const HostAddresses& addresses) = 0;
    // Adds (`present`) or removes the TXT record `value` at the canonical `name`, beside any
    // others there; Unchanged when it was so already.
    virtual UpdateOutcome ChangeTxt(const std::string& name, const std::string& value,
                                    bool present) = 0;
};

}  // namespace ddns::server
