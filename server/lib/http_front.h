#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "lib/server_config.h"
#include "lib/update_service.h"

namespace httplib {
class Server;
class SSLServer;
}  // namespace httplib

namespace ddns::server {

// The service on the wire: the echo at "/c/" over HTTP and HTTPS, the updates ("/u/",
// "/nic/update") over HTTPS only, and one log line per request.
class HttpFront {
public:
    using Handler = std::function<ServiceResponse(const ServiceRequest&)>;

    // `echo` answers "/c/"; by default the service's own echo.
    HttpFront(UpdateService& service, const ListenSettings& settings, std::ostream& log,
              Handler echo = nullptr);
    ~HttpFront();

    // Binds both ports; throws std::runtime_error when a port or the certificate fails.
    void Bind();
    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }
    // Serves until Stop().
    void Serve();
    void Stop();

private:
    void Mount(httplib::Server& server, bool secure);

    UpdateService& service_;
    const ListenSettings settings_;
    std::ostream& log_;
    Handler echo_;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<httplib::SSLServer> https_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
};

}  // namespace ddns::server
