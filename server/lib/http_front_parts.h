// The parts of the HTTP front that its listener, its sessions and the front itself share: the
// wire's bounds, the front's state, and the request checks a session makes.
#pragma once

#include <chrono>
#include <utility>  // before Asio, whose awaitable.hpp uses std::exchange unincluded

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <string>
#include <vector>

#include "lib/connection_limits.h"
#include "lib/http_front.h"

namespace ddns::server {
namespace front {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using ErrorCode = beast::error_code;

constexpr std::size_t kMaxBodyBytes = 64 * 1024;
constexpr std::size_t kMaxHeadBytes = 8 * 1024;  // the request line and every header line
constexpr std::size_t kMaxHeaderFields = 64;
constexpr auto kWriteTimeout = std::chrono::seconds(10);
// A TLS handshake is a few round trips: a client that takes longer only holds a place.
constexpr auto kHandshakeTimeout = std::chrono::seconds(5);
// How often the memory of connections that have ended goes back to the system.
constexpr auto kTrimInterval = std::chrono::seconds(5);
constexpr auto kGoodbyeTimeout = std::chrono::seconds(2);

// The path of a request target: origin-form ("/u/?a") as it is, absolute-form
// ("https://host/u/?a") from the first slash after the authority; without the query.
std::string PathOf(const std::string& target);

// A request body is framed by Content-Length or by one Transfer-Encoding that is exactly
// "chunked": any other coding, or a list of them, could be read one way here and another by a
// proxy in front, so such a request is refused and its connection closed.
bool FramedPlainly(const http::request_parser<http::string_body>::value_type& head);
// A plain-text answer of the front itself, not of a route.
ServiceResponse Refusal(int status, const char* text, const char* result);

}  // namespace front

struct HttpFront::Impl {
    Impl(std::vector<Route> table, const ListenSettings& listen, TrustedProxies proxies,
         RequestLog& requests, Metrics* figures)
        : routes(std::move(table)),
          settings(listen),
          log(requests),
          metrics(figures),
          limits(listen.maxConnections, listen.connectionsPerSource, std::move(proxies), figures),
          workers(static_cast<std::size_t>(listen.threads)) {}

    void Accept(front::tcp::acceptor& acceptor, Listener where);
    // The route for a request that came to `where`; null when there is none.
    const Route* Find(Listener where, const std::string& method, const std::string& path) const;
    // Gives the memory of ended connections back to the system now and then, once many ended.
    void TrimNowAndThen();

    // Every listening address on `port`, or on the one the first is given when it is 0.
    void Bind(std::vector<front::tcp::acceptor>& acceptors,
              const std::vector<std::string>& addresses, int port, int& bound);

    const std::vector<Route> routes;
    const ListenSettings settings;
    RequestLog& log;
    Metrics* const metrics;
    ConnectionLimits limits;  // touched on the I/O thread only

    int httpPort = 0;
    int httpsPort = 0;
    int operatorPort = 0;
    front::ssl::context tls{
        front::ssl::context::tls_server};  // before `io`: its connections use it to the end
    front::net::io_context io{1};
    front::net::steady_timer trimTimer{io};
    std::vector<front::tcp::acceptor> plain;
    std::vector<front::tcp::acceptor> secure;
    std::vector<front::tcp::acceptor> operators;
    front::net::thread_pool workers;  // after `io`, so it stops first
};

}  // namespace ddns::server
