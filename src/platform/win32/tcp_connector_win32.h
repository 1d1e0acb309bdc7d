// TCP connections on Windows, with deadlines and a lookup of their own.
#pragma once

#include "core/network.h"

namespace ddns {

// TCP over Winsock: name resolution bounded by the deadline, non-blocking connect, and every
// wait a select bounded by the deadline and cut into slices for the caller's wait.
class Win32TcpConnector : public Connector {
public:
    Win32TcpConnector();
    ~Win32TcpConnector() override;
    Win32TcpConnector(const Win32TcpConnector&) = delete;
    Win32TcpConnector& operator=(const Win32TcpConnector&) = delete;

    std::unique_ptr<Connection> Connect(const std::string& host, int port, Deadline deadline,
                                        NetworkWait& wait) override;
};

}  // namespace ddns
