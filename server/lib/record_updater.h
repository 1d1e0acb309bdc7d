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

// Where host records live: DNS for the service, a file for the tests' stand-in.
class RecordUpdater {
public:
    virtual ~RecordUpdater() = default;
    // `host` is canonical; `address` is one IPv4 (A) or IPv6 (AAAA) address.
    virtual UpdateOutcome Apply(const std::string& host, const std::string& address) = 0;
};

}  // namespace ddns::server
