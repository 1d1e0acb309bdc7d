// The service on the wire: HTTP and HTTPS, event-driven, routing each request by one table.
#include "lib/http_front.h"

#include <malloc.h>
#include <sys/resource.h>

#include <array>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <list>
#include <optional>
#include <stdexcept>

#include "common/ascii_text.h"
#include "lib/client_address.h"
#include "lib/connection_limits.h"
#include "lib/metrics.h"
#include "lib/proxy_header.h"

namespace ddns::server {
namespace {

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
std::string PathOf(const std::string& target) {
    std::string path = target.substr(0, target.find('?'));
    const auto scheme = path.find("://");
    if (scheme != std::string::npos && scheme > 0 && path.find_first_of("/?#") == scheme + 1) {
        const auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    return path;
}

// A request body is framed by Content-Length or by one Transfer-Encoding that is exactly
// "chunked": any other coding, or a list of them, could be read one way here and another by a
// proxy in front, so such a request is refused and its connection closed.
bool FramedPlainly(const http::request_parser<http::string_body>::value_type& head) {
    const auto codings = head.equal_range(http::field::transfer_encoding);
    const auto count = std::distance(codings.first, codings.second);
    if (count == 0)
        return true;
    if (count > 1)
        return false;
    beast::string_view coding = codings.first->value();
    while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t'))
        coding.remove_prefix(1);
    while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t'))
        coding.remove_suffix(1);
    return beast::iequals(coding, "chunked");
}

// Sockets for every connection the front may hold, and some to spare.
int RaiseOpenFileLimit(int wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return wanted;
    const rlim_t need = static_cast<rlim_t>(wanted) + 128U;
    if (limit.rlim_cur < need) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t usable = limit.rlim_cur > 128U ? limit.rlim_cur - 128U : 1U;
    return static_cast<int>(std::min(static_cast<rlim_t>(wanted), usable));
}

}  // namespace

struct HttpFront::Impl {
    Impl(std::vector<Route> table, const ListenSettings& listen, TrustedProxies proxies,
         RequestLog& requests, Metrics* figures)
        : routes(std::move(table)),
          settings(listen),
          log(requests),
          metrics(figures),
          limits(listen.maxConnections, listen.connectionsPerSource, std::move(proxies), figures),
          workers(static_cast<std::size_t>(listen.threads)) {}

    void Accept(tcp::acceptor& acceptor, Listener where);
    // The route for a request that came to `where`; null when there is none.
    const Route* Find(Listener where, const std::string& method, const std::string& path) const;
    // Gives the memory of ended connections back to the system now and then, once many ended.
    void TrimNowAndThen();

    // Every listening address on `port`, or on the one the first is given when it is 0.
    void Bind(std::vector<tcp::acceptor>& acceptors, const std::vector<std::string>& addresses,
              int port, int& bound);

    const std::vector<Route> routes;
    const ListenSettings settings;
    RequestLog& log;
    Metrics* const metrics;
    ConnectionLimits limits;  // touched on the I/O thread only

    int httpPort = 0;
    int httpsPort = 0;
    int operatorPort = 0;
    ssl::context tls{ssl::context::tls_server};  // before `io`: its connections use it to the end
    net::io_context io{1};
    net::steady_timer trimTimer{io};
    std::vector<tcp::acceptor> plain;
    std::vector<tcp::acceptor> secure;
    std::vector<tcp::acceptor> operators;
    net::thread_pool workers;  // after `io`, so it stops first
};

namespace {

ServiceResponse Refusal(int status, const char* text, const char* result) {
    ServiceResponse response;
    response.status = status;
    response.body = std::string(text) + "\n";
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    response.log.result = result;
    return response;
}

// One connection, plain (beast::tcp_stream) or TLS (beast::ssl_stream over it).
template <class Stream>
class Session : public IdleConnection, public std::enable_shared_from_this<Session<Stream>> {
public:
    template <class... StreamArgs>
    Session(HttpFront::Impl& front, Listener where, std::string peer, StreamArgs&&... streamArgs)
        : front_(front),
          where_(where),
          ticket_(front.limits, peer),
          peer_(std::move(peer)),
          stream_(std::forward<StreamArgs>(streamArgs)...) {}

    ~Session() override { LeaveIdle(); }

    void Start() {
        deadline_ = std::chrono::steady_clock::now() + front_.settings.requestTimeout;
        Lowest().expires_at(deadline_);
        if (front_.settings.proxyProtocol && where_ != Listener::Operator &&
            front_.limits.Exempt(peer_))
            return ReadProxyHeader();
        Begin();
    }

    void LetGo() override {
        LeaveIdle();
        Drop();
    }

private:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    // A trusted proxy names the client first, in the PROXY protocol; without that header its
    // connection ends. Read in exact pieces, so not a byte of the client's own is taken.
    void ReadProxyHeader() {
        proxy_.assign(8, '\0');
        ReadProxy(0, [this] {
            if (BeginsProxyV2(proxy_))
                return ReadProxyV2();
            if (BeginsProxyV1(proxy_))
                return ReadProxyV1();
            Drop();
        });
    }

    void ReadProxyV2() {
        proxy_.resize(kProxyV2FixedBytes);
        ReadProxy(8, [this] {
            const auto length = ProxyV2Length(proxy_);
            if (!length)
                return Drop();
            proxy_.resize(kProxyV2FixedBytes + *length);
            ReadProxy(kProxyV2FixedBytes, [this] {
                const std::string_view all(proxy_);
                TakeProxied(ParseProxyV2(all.substr(0, kProxyV2FixedBytes),
                                         all.substr(kProxyV2FixedBytes)));
            });
        });
    }

    // The line, a byte at a time up to its CRLF.
    void ReadProxyV1() {
        if (proxy_.ends_with("\r\n"))
            return TakeProxied(ParseProxyV1(proxy_));
        if (proxy_.size() >= kProxyV1MaxBytes)
            return Drop();
        proxy_.push_back('\0');
        ReadProxy(proxy_.size() - 1, [this] { ReadProxyV1(); });
    }

    // Fills proxy_ from `from` to its end, then goes on.
    template <class Next>
    void ReadProxy(std::size_t from, Next next) {
        net::async_read(Lowest(), net::buffer(proxy_.data() + from, proxy_.size() - from),
                        [self = this->shared_from_this(), next](ErrorCode ec, std::size_t) {
                            if (ec)
                                return self->Drop();
                            next();
                        });
    }

    void TakeProxied(const std::optional<ProxyHeader>& header) {
        proxy_.clear();
        proxy_.shrink_to_fit();
        // One that names no client would leave the proxy as the peer, and the client's own
        // forwarding headers believed: a client port takes only connections a proxy names.
        if (!header || header->source.empty())
            return Drop();
        peer_ = PlainAddress(header->source);
        if (!front_.limits.AdmitSource(peer_))
            return Drop();
        client_.emplace(front_.limits, peer_);
        Begin();
    }

    void Begin() {
        if constexpr (kTls) {
            Lowest().expires_at(
                std::min(deadline_, std::chrono::steady_clock::now() + kHandshakeTimeout));
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](ErrorCode ec) {
                                        if (ec)
                                            return self->Drop();
                                        self->Lowest().expires_at(self->deadline_);
                                        self->DoReadHead();
                                    });
        } else {
            DoReadHead();
        }
    }

    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

    void LeaveIdle() {
        if (idleAt_) {
            front_.limits.Busy(*idleAt_);
            idleAt_.reset();
        }
    }

    // The next request; the time it may take counts from now, waiting included.
    void DoReadHead() {
        parser_.emplace();
        parser_->header_limit(kMaxHeadBytes);
        parser_->body_limit(kMaxBodyBytes);
        request_ = ServiceRequest{};
        request_.peer = peer_;
        if (served_ > 0) {
            deadline_ = std::chrono::steady_clock::now() + front_.settings.requestTimeout;
            Lowest().expires_at(deadline_);
            idleAt_ = front_.limits.Idle(this);
        }
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](ErrorCode ec, std::size_t) { self->OnReadHead(ec); });
    }

    void OnReadHead(ErrorCode ec) {
        LeaveIdle();
        if (ec)
            return Refuse(ec);
        const auto& head = parser_->get();
        request_.method = std::string(head.method_string());
        request_.target = std::string(head.target());
        if (std::distance(head.begin(), head.end()) > static_cast<long>(kMaxHeaderFields))
            return DoWrite(Refusal(431, "Request Header Fields Too Large", "too many header lines"),
                           false);
        if (!FramedPlainly(head))
            return DoWrite(Refusal(400, "Bad Request", "transfer coding not chunked"), false);
        if (beast::iequals(head[http::field::expect], "100-continue")) {
            auto goOn = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                           head.version());
            Lowest().expires_after(kWriteTimeout);
            return http::async_write(
                stream_, *goOn,
                [self = this->shared_from_this(), goOn](ErrorCode failed, std::size_t) {
                    if (failed)
                        return self->Drop();
                    self->DoReadBody();
                });
        }
        DoReadBody();
    }

    void DoReadBody() {
        Lowest().expires_at(deadline_);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](ErrorCode ec, std::size_t) { self->OnReadBody(ec); });
    }

    // A request that could not be read whole: answered where the client deserves to know why,
    // otherwise the connection just ends.
    void Refuse(ErrorCode ec) {
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return DoWrite(Refusal(431, "Request Header Fields Too Large", "head too large"),
                           false);
        if (ec == http::error::body_limit)
            return DoWrite(Refusal(413, "Content Too Large", "body too large"), false);
        if (ec.category() == ErrorCode(http::error::bad_target).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
            return DoWrite(Refusal(400, "Bad Request", "malformed request"), false);
        Drop();
    }

    void OnReadBody(ErrorCode ec) {
        if (ec)
            return Refuse(ec);
        auto message = parser_->release();
        keepAlive_ = message.keep_alive();
        request_.body = std::move(message.body());
        const auto question = request_.target.find('?');
        if (question != std::string::npos)
            request_.query = request_.target.substr(question + 1);
        for (const auto& field : message)  // the first of repeated headers counts
            request_.headers.emplace(LowerAscii(std::string(field.name_string())),
                                     std::string(field.value()));

        path_ = PathOf(request_.target);
        const Route* route = front_.Find(where_, request_.method, path_);
        if (!route)
            return DoWrite(Refusal(404, "Not Found", "no such page"), keepAlive_);
        // The rules may wait for DNS; the connection waits without a deadline meanwhile.
        Lowest().expires_never();
        net::post(front_.workers, [self = this->shared_from_this(), route] {
            ServiceResponse response;
            try {
                response = route->handler(self->request_);
            } catch (const std::exception& e) {
                response = Refusal(500, "Internal Server Error", "failed");
                response.log.result += std::string(": ") + e.what();
            }
            net::post(self->Lowest().get_executor(),
                      [self, response = std::move(response)]() mutable {
                          self->DoWrite(std::move(response), self->keepAlive_);
                      });
        });
    }

    void DoWrite(ServiceResponse answer, bool keepAlive) {
        if (request_.method.empty())
            request_.method = "-";
        if (request_.target.empty())
            request_.target = "-";
        if (!answer.logged && !answer.quiet)
            front_.log.Write(request_, answer);
        if (front_.metrics)
            front_.metrics->Request(front_.Find(where_, request_.method, path_) ? path_ : "other",
                                    answer.status);
        response_.emplace(static_cast<http::status>(answer.status), 11);
        std::string type = "text/plain";
        for (const auto& [name, value] : answer.headers) {
            if (name == "Content-Type")
                type = value;
            else
                response_->insert(name, value);
        }
        response_->set(http::field::content_type, type);
        response_->body() = std::move(answer.body);
        response_->keep_alive(keepAlive && !front_.limits.Busy());
        response_->prepare_payload();
        Lowest().expires_after(kWriteTimeout);
        http::async_write(
            stream_, *response_,
            [self = this->shared_from_this()](ErrorCode ec, std::size_t) { self->OnWrite(ec); });
    }

    void OnWrite(ErrorCode ec) {
        if (ec)
            return Drop();
        ++served_;
        if (response_->keep_alive())
            return DoReadHead();
        DoClose();
    }

    // The connection ends after an answer. What the client still sends is read and dropped
    // for a moment, since closing with it unread would reset the connection and could take the
    // answer with it; TLS first says that it closes.
    void DoClose() {
        Lowest().expires_after(kGoodbyeTimeout);
        if constexpr (kTls) {
            stream_.async_shutdown([self = this->shared_from_this()](ErrorCode) { self->Drop(); });
        } else {
            ErrorCode ignored;
            Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            DoDrain();
        }
    }

    void DoDrain() {
        // What is drained is never looked at: every connection drains into the same bytes.
        static std::array<char, 4096> drained;
        Lowest().async_read_some(net::buffer(drained),
                                 [self = this->shared_from_this()](ErrorCode ec, std::size_t) {
                                     if (ec)
                                         return self->Drop();
                                     self->DoDrain();
                                 });
    }

    void Drop() {
        ErrorCode ignored;
        Lowest().socket().close(ignored);
    }

    HttpFront::Impl& front_;
    const Listener where_;
    ConnectionTicket ticket_;
    std::string peer_;  // the client: the connection's, or the one its proxy named
    std::optional<SourceTicket> client_;
    std::string proxy_;  // the PROXY header as it arrives
    Stream stream_;
    beast::flat_buffer buffer_{kMaxHeadBytes + 8 * 1024};
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> response_;
    ServiceRequest request_;
    std::string path_;
    bool keepAlive_ = false;
    int served_ = 0;
    std::chrono::steady_clock::time_point deadline_;  // of the request being read
    std::optional<std::list<IdleConnection*>::iterator> idleAt_;
};

}  // namespace

void HttpFront::Impl::TrimNowAndThen() {
    trimTimer.expires_after(kTrimInterval);
    trimTimer.async_wait([this](ErrorCode ec) {
        if (ec)
            return;
        // Worth it only once a crowd has gone: malloc keeps freed memory for reuse otherwise.
        if (limits.TakeMostOpen() > limits.Open() + 256)
            malloc_trim(0);
        TrimNowAndThen();
    });
}

const Route* HttpFront::Impl::Find(Listener where, const std::string& method,
                                   const std::string& path) const {
    for (const Route& route : routes) {
        const bool served = where == Listener::Operator
                                ? route.where == Listener::Operator
                                : route.where == Listener::Public || route.where == where;
        if (served && route.method == method && route.path == path)
            return &route;
    }
    return nullptr;
}

void HttpFront::Impl::Accept(tcp::acceptor& acceptor, Listener where) {
    acceptor.async_accept([this, &acceptor, where](ErrorCode ec, tcp::socket socket) {
        if (!acceptor.is_open())
            return;
        if (ec) {
            // Out of sockets, most likely: try again shortly rather than spin.
            auto pause = std::make_shared<net::steady_timer>(io, std::chrono::milliseconds(100));
            return pause->async_wait(
                [this, &acceptor, where, pause](ErrorCode) { Accept(acceptor, where); });
        }
        ErrorCode noPeer;
        const auto remote = socket.remote_endpoint(noPeer);
        if (!noPeer) {
            const std::string peer = PlainAddress(remote.address().to_string());
            if (limits.Admit(peer)) {
                socket.set_option(tcp::no_delay(true), noPeer);
                if (where == Listener::Secure)
                    std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
                        *this, where, peer, std::move(socket), tls)
                        ->Start();
                else
                    std::make_shared<Session<beast::tcp_stream>>(*this, where, peer,
                                                                 std::move(socket))
                        ->Start();
            }
        }
        Accept(acceptor, where);
    });
}

void HttpFront::Impl::Bind(std::vector<tcp::acceptor>& acceptors,
                           const std::vector<std::string>& addresses, int port, int& bound) {
    bound = port;
    for (const std::string& address : addresses) {
        ErrorCode ec;
        const tcp::endpoint endpoint(net::ip::make_address(address, ec),
                                     static_cast<unsigned short>(bound));
        tcp::acceptor& acceptor = acceptors.emplace_back(io);
        if (!ec)
            acceptor.open(endpoint.protocol(), ec);
        // SO_REUSEADDR, so a port another server left in TIME_WAIT can be bound at once; never
        // SO_REUSEPORT, which would let another program share the logins.
        if (!ec)
            acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec && endpoint.address().is_v6())
            acceptor.set_option(net::ip::v6_only(true), ec);
        if (!ec)
            acceptor.bind(endpoint, ec);
        if (!ec)
            acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (ec)
            throw std::runtime_error("cannot listen on " + address + " port " +
                                     std::to_string(bound));
        bound = acceptor.local_endpoint().port();
    }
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
    impl.limits.LowerTo(RaiseOpenFileLimit(impl.settings.maxConnections));
    impl.Bind(impl.plain, impl.settings.addresses, impl.settings.httpPort, impl.httpPort);
    impl.Bind(impl.secure, impl.settings.addresses, impl.settings.httpsPort, impl.httpsPort);
    if (!impl.settings.operatorAddress.empty())
        impl.Bind(impl.operators, {impl.settings.operatorAddress}, impl.settings.operatorPort,
                  impl.operatorPort);
}

void HttpFront::Serve(const std::vector<int>& stopSignals) {
    Impl& impl = *impl_;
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
