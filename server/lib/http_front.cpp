// The service on the wire: HTTP and HTTPS, event-driven, routing each request by one table.
#include "lib/http_front.h"

#include <sys/resource.h>

#include <stdexcept>

#include "lib/http_front_parts.h"

namespace ddns::server {
namespace {

using namespace front;

// Sockets for every connection the front may hold, and some to spare.
int RaiseOpenFileLimit(int wanted) {
    // Works out how many connections the process has descriptors for, at most `wanted`. When the
    // limit cannot be read, `wanted` is taken as it is.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return wanted;
    // The 128 spare descriptors are for whatever is no connection, such as log files and listening
    // sockets. With 1000 wanted and a hard limit of 1024, need is 1128, the soft limit becomes
    // 1024 and the result is 896.
    const rlim_t need = static_cast<rlim_t>(wanted) + 128U;
    if (limit.rlim_cur < need) {
        // Only the soft limit moves, and no further than the hard one, which a process may do
        // without privileges.
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        // Read back because setrlimit may have been refused: the result must rest on the limit in
        // force.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    // rlim_t is unsigned, so a limit of 128 or less must not reach the subtraction, which would
    // wrap to a huge number.
    const rlim_t usable = limit.rlim_cur > 128U ? limit.rlim_cur - 128U : 1U;
    return static_cast<int>(std::min(static_cast<rlim_t>(wanted), usable));
}

}  // namespace

using namespace front;

// The pointer leads into `routes`, which is const, so a worker may still use it after the I/O
// thread has moved on. Method and path must match exactly, and the first match wins.
const Route* HttpFront::Impl::Find(Listener where, const std::string& method,
                                   const std::string& path) const {
    for (const Route& route : routes) {
        // The operators' listener serves its own routes and no public ones; the HTTPS port serves
        // Public and Secure routes, the plain port Public ones alone.
        const bool served = where == Listener::Operator
                                ? route.where == Listener::Operator
                                : route.where == Listener::Public || route.where == where;
        if (served && route.method == method && route.path == path)
            return &route;
    }
    return nullptr;
}

HttpFront::HttpFront(std::vector<Route> routes, const ListenSettings& settings,
                     TrustedProxies exempt, RequestLog& log, Metrics* metrics)
    : impl_(std::make_unique<Impl>(std::move(routes), settings, std::move(exempt), log, metrics)) {}

HttpFront::~HttpFront() = default;

int HttpFront::httpPort() const {
    return impl_->httpPort;
}

int HttpFront::httpsPort() const {
    return impl_->httpsPort;
}

int HttpFront::operatorPort() const {
    return impl_->operatorPort;
}

// The certificate is loaded before a port is opened, so a bad one leaves nothing listening.
void HttpFront::Bind() {
    Impl& impl = *impl_;
    try {
        impl.tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                             ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                             ssl::context::no_tlsv1_1 | ssl::context::no_compression);
        impl.tls.use_certificate_chain_file(impl.settings.certificate);
        impl.tls.use_private_key_file(impl.settings.privateKey, ssl::context::pem);
        // A connection that waits holds no TLS buffers: some 34 KB less each.
        SSL_CTX_set_mode(impl.tls.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    } catch (const std::exception&) {
        throw std::runtime_error("cannot load the certificate " + impl.settings.certificate +
                                 " or its key " + impl.settings.privateKey);
    }
    // Lowered before the first accept, so that admission stays within the descriptors the system
    // grants.
    impl.limits.LowerTo(RaiseOpenFileLimit(impl.settings.maxConnections));
    impl.Bind(impl.plain, impl.settings.addresses, impl.settings.httpPort, impl.httpPort);
    impl.Bind(impl.secure, impl.settings.addresses, impl.settings.httpsPort, impl.httpsPort);
    if (!impl.settings.operatorAddress.empty())
        impl.Bind(impl.operators, {impl.settings.operatorAddress}, impl.settings.operatorPort,
                  impl.operatorPort);
}

// Blocks the caller, whose thread becomes the I/O thread. Bind() comes first: without acceptors
// there is nothing to serve.
void HttpFront::Serve(const std::vector<int>& stopSignals) {
    Impl& impl = *impl_;
    // These calls only queue the first accepts; their handlers run inside io.run().
    for (tcp::acceptor& acceptor : impl.plain)
        impl.Accept(acceptor, Listener::Public);
    for (tcp::acceptor& acceptor : impl.secure)
        impl.Accept(acceptor, Listener::Secure);
    for (tcp::acceptor& acceptor : impl.operators)
        impl.Accept(acceptor, Listener::Operator);
    impl.TrimNowAndThen();
    net::signal_set signals(impl.io);
    for (int signal : stopSignals)
        signals.add(signal);
    if (!stopSignals.empty())
        signals.async_wait([this](ErrorCode ec, int) {
            if (!ec)
                Stop();
        });
    impl.io.run();
    // Waits for handlers still running on the workers, since they use the routes and sessions.
    impl.workers.join();
}

void HttpFront::Stop() {
    Impl& impl = *impl_;
    net::post(impl.io, [&impl] {
        ErrorCode ignored;
        for (tcp::acceptor& acceptor : impl.plain)
            acceptor.close(ignored);
        for (tcp::acceptor& acceptor : impl.secure)
            acceptor.close(ignored);
        for (tcp::acceptor& acceptor : impl.operators)
            acceptor.close(ignored);
    });
    impl.io.stop();
}

}  // namespace ddns::server
