#pragma once

#include "core/network.h"

namespace ddns {

// TCP over the BSD socket calls: name resolution with getaddrinfo_a so that it too ends at the
// deadline, non-blocking connect, and every wait a poll bounded by the deadline.
class TcpConnector : public Connector {
public:
    std::unique_ptr<Connection> Connect(const std::string& host, int port,
                                        Deadline deadline) override;
};

}  // namespace ddns
