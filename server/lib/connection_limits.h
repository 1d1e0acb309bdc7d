// How many connections the service holds, in all and per client address.
#pragma once

#include <algorithm>
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

#include "lib/client_address.h"

namespace ddns::server {

class Metrics;

// A connection waiting for the next request on a kept-alive connection, which may be let go
// when connections run short.
class IdleConnection {
public:
    virtual ~IdleConnection() = default;
    virtual void LetGo() = 0;
};

// The limits on open connections: at most `most` in all, and `perSource` per IPv4 address or
// IPv6 /64 (trusted proxies are exempt). Once half of them are open, the connections that only
// wait for a next request make room. Touched on the I/O thread only.
class ConnectionLimits {
public:
    ConnectionLimits(int most, int perSource, TrustedProxies exempt, Metrics* metrics)
        : most_(most), perSource_(perSource), exempt_(std::move(exempt)), metrics_(metrics) {}

    // Fewer in all, where the process may open no more files.
    void LowerTo(int most) { most_ = std::min(most_, most); }
    // Counts a connection against the limits, or says it is one too many.
    bool Admit(const std::string& peer);
    void Release(const std::string& peer);
    // The same for the per-address limit alone: a client a proxy named.
    bool AdmitSource(const std::string& peer);
    void ReleaseSource(const std::string& peer);
    // Half the connections are open: none is kept alive for a next request.
    bool Busy() const { return open_ * 2 >= static_cast<std::size_t>(most_); }
    bool Exempt(const std::string& peer) const { return exempt_.Contains(peer); }

    // Connections that wait for a next request, and may be let go.
    std::list<IdleConnection*>::iterator Idle(IdleConnection* connection) {
        return idle_.insert(idle_.end(), connection);
    }
    void Busy(std::list<IdleConnection*>::iterator at) { idle_.erase(at); }

    // How many are open, and the most since the last look (which starts the count again).
    std::size_t Open() const { return open_; }
    std::size_t TakeMostOpen() { return std::exchange(mostOpen_, open_); }

private:
    int most_;
    const int perSource_;
    const TrustedProxies exempt_;
    Metrics* const metrics_;
    std::size_t open_ = 0;
    std::size_t mostOpen_ = 0;
    std::unordered_map<std::string, int> perSourceOpen_;
    std::list<IdleConnection*> idle_;
};

// Holds one place in the limits for as long as a connection lives: in all and per address
// (ConnectionTicket), or a proxied client's per address (SourceTicket).
template <void (ConnectionLimits::*Release)(const std::string&)>
class HeldPlace {
public:
    HeldPlace(ConnectionLimits& limits, std::string peer)
        : limits_(limits), peer_(std::move(peer)) {}
    HeldPlace(const HeldPlace&) = delete;
    HeldPlace& operator=(const HeldPlace&) = delete;
    ~HeldPlace() { (limits_.*Release)(peer_); }

private:
    ConnectionLimits& limits_;
    const std::string peer_;
};
using ConnectionTicket = HeldPlace<&ConnectionLimits::Release>;
using SourceTicket = HeldPlace<&ConnectionLimits::ReleaseSource>;

}  // namespace ddns::server
