// TCP connections on Linux, with deadlines.
#pragma once

#include "core/network.h"

namespace ddns {

// TCP over the BSD socket calls: name resolution with getaddrinfo_a so that it too ends at the
// deadline, non-blocking connect, and every wait a poll bounded by the deadline and cut into
// slices for the caller's wait.
class TcpConnector : public Connector {
public:
    std::unique_ptr<Connection> Connect(const std::string& host, int port, Deadline deadline,
                                        NetworkWait& wait) override;
};

}  // namespace ddns
