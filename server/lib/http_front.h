#pragma once

#include <functional>
#include <memory>

#include "lib/request_log.h"
#include "lib/server_config.h"
#include "lib/update_service.h"

namespace ddns::server {

// The service on the wire: the echo at "/c/" over HTTP and HTTPS, the updates ("/u/",
// "/nic/update") over HTTPS only, and one log line per request.
//
// One thread does all the reading and writing, event-driven, so a connection that sends slowly
// or not at all costs a socket and a few kilobytes, never a thread. A whole request (and, on
// HTTPS, its handshake) must arrive within `requestTimeout`; heads and bodies are refused as
// soon as they pass their limits. Complete requests go to `threads` workers, which run the
// service's rules.
class HttpFront {
public:
    using Handler = std::function<ServiceResponse(const ServiceRequest&)>;

    // `echo` answers "/c/"; by default the service's own echo.
    HttpFront(UpdateService& service, const ListenSettings& settings, RequestLog& log,
              Handler echo = nullptr);
    ~HttpFront();

    // Binds both ports; throws std::runtime_error when a port or the certificate fails.
    void Bind();
    int httpPort() const;
    int httpsPort() const;
    // Serves until Stop(), which may come from any thread, before or during Serve().
    void Serve();
    void Stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ddns::server
