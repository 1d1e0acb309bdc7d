// Connections as the HTTP client uses them, made by a platform's connector.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ddns {

using Deadline = std::chrono::steady_clock::time_point;

// What a network call does while it waits, at least every kSlice: lets the user interface
// handle its messages, and hears whether to go on.
class NetworkWait {
public:
    static constexpr std::chrono::milliseconds kSlice{100};
    virtual ~NetworkWait() = default;
    // False when the call is to give up at once, as at its deadline (the program ends).
    virtual bool KeepWaiting() = 0;
};

// One TCP connection. Every call gives up at its deadline, or when the wait it is given says
// so: the caller's own, so a connection handed to another owner waits as that owner does.
class Connection {
public:
    virtual ~Connection() = default;
    virtual bool SendAll(std::string_view data, Deadline deadline, NetworkWait& wait) = 0;
    // Bytes received; 0 when the peer has closed; -1 on failure or at the deadline.
    virtual long Receive(char* buffer, std::size_t capacity, Deadline deadline,
                         NetworkWait& wait) = 0;
    // Whether the peer has closed the connection (or sent something unasked) since the last
    // answer, so it must not be used again. Never waits.
    virtual bool IsStale() = 0;
};

class Connector {
public:
    virtual ~Connector() = default;
    // Resolves `host` to its IPv4 addresses and connects to the first that answers; nullptr on
    // failure, at the deadline or when `wait` gives up.
    virtual std::unique_ptr<Connection> Connect(const std::string& host, int port,
                                                Deadline deadline, NetworkWait& wait) = 0;
};

}  // namespace ddns
