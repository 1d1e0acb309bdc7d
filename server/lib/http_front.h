// The service on the wire: HTTP and HTTPS, event-driven, routing each request by one table.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/client_address.h"
#include "lib/request_log.h"
#include "lib/server_config.h"
#include "lib/service_types.h"

namespace ddns::server {

class Metrics;

// Where a route is served: on both public ports, on the HTTPS port only, or on the operators'
// address only.
enum class Listener { Public, Secure, Operator };

struct Route {
    std::string method;
    std::string path;
    Listener where;
    std::function<ServiceResponse(const ServiceRequest&)> handler;  // runs on a worker
};

// One log line per request. One thread does all the reading and writing, event-driven, so a
// connection that sends slowly or not at all costs a socket and a few kilobytes, never a thread. A
// whole request (and, on HTTPS, its handshake) must arrive within `requestTimeout`; heads and
// bodies are refused as soon as they pass their limits. Complete requests go to `threads` workers,
// which run the service's rules.
class HttpFront {
public:
    // Connections from `exempt` do not count against the per-address limit: many callers share
    // a proxy's address. `metrics` may be null.
    HttpFront(std::vector<Route> routes, const ListenSettings& settings, TrustedProxies exempt,
              RequestLog& log, Metrics* metrics = nullptr);
    ~HttpFront();

    // Binds the ports; throws std::runtime_error when a port or the certificate fails.
    void Bind();
    int httpPort() const;
    int httpsPort() const;
    int operatorPort() const;  // 0 when there is no operators' address
    // Serves until Stop(), which may come from any thread once Serve() runs, or until one of
    // `stopSignals` arrives.
    void Serve(const std::vector<int>& stopSignals = {});
    void Stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ddns::server
