// One connection of the HTTP front, plain or TLS: the PROXY header where a trusted proxy sends
// one, then each request read, routed, answered and its connection kept or let go.
#pragma once

#include <boost/beast/ssl.hpp>
#include <list>
#include <optional>

#include "common/ascii_text.h"
#include "lib/client_address.h"
#include "lib/http_front_parts.h"
#include "lib/metrics.h"
#include "lib/proxy_header.h"

namespace ddns::server::front {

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

}  // namespace ddns::server::front
