// The HTTP front's listener: its addresses bound, each connection accepted within the limits
// and handed to a session of its kind, and the memory of ended ones given back now and then.
#include <malloc.h>

#include <memory>
#include <stdexcept>

#include "lib/http_session.h"

namespace ddns::server {

using namespace front;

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

}  // namespace ddns::server
