// TCP connections on Linux, with deadlines.
#include "platform/posix/tcp_connector_posix.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ddns {
namespace {

using Clock = std::chrono::steady_clock;

// Up to one slice of the time left, rounded up, so a wait that ends for want of time ends at
// or after the deadline.
int SliceLeft(Deadline deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, NetworkWait::kSlice.count()));
}

// Waits for `events` on `fd` until the deadline; false at the deadline (never before it), when
// the caller's wait gives up, or on failure.
bool WaitFor(int fd, short events, Deadline deadline, NetworkWait& wait) {
    while (true) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, SliceLeft(deadline));
        if (r > 0) {
            return true;
        }
        if (r < 0 && errno != EINTR) {
            return false;
        }
        if (Clock::now() >= deadline || !wait.KeepWaiting()) {
            return false;
        }
    }
}

class TcpConnection : public Connection {
public:
    explicit TcpConnection(int fd) : fd_(fd) {}
    ~TcpConnection() override { ::close(fd_); }
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool SendAll(std::string_view data, Deadline deadline, NetworkWait& wait) override {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n > 0) {
                data.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                if (!WaitFor(fd_, POLLOUT, deadline, wait))
                    return false;
            } else {
                return false;
            }
        }
        return true;
    }

    long Receive(char* buffer, std::size_t capacity, Deadline deadline,
                 NetworkWait& wait) override {
        while (true) {
            const ssize_t n = ::recv(fd_, buffer, capacity, 0);
            if (n >= 0) {
                return static_cast<long>(n);
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN || !WaitFor(fd_, POLLIN, deadline, wait)) {
                return -1;
            }
        }
    }

    bool IsStale() override {
        char byte;
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return !(n < 0 && (errno == EAGAIN || errno == EINTR));
    }

private:
    int fd_;
};

// Resolves within the deadline. A lookup that cannot be cancelled keeps its request block, so
// it is left to the resolver rather than freed under it.
addrinfo* Resolve(const std::string& host, int port, Deadline deadline, NetworkWait& wait) {
    struct Lookup {
        std::string host, service;
        addrinfo hints{};
        gaicb request{};
    };
    auto* lookup = new Lookup{host, std::to_string(port), {}, {}};
    // IPv4 only: the echo is asked for the public IPv4 address, whatever the machine prefers.
    lookup->hints.ai_family = AF_INET;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_service = lookup->service.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* list[] = {&lookup->request};
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete lookup;
        return nullptr;
    }
    int status;
    for (bool first = true; (status = ::gai_error(&lookup->request)) == EAI_INPROGRESS;
         first = false) {
        const int ms = SliceLeft(deadline);
        if (ms == 0 || (!first && !wait.KeepWaiting())) {
            if (::gai_cancel(&lookup->request) == EAI_CANCELED) {
                delete lookup;
            }
            return nullptr;
        }
        const timespec slice{ms / 1000, (ms % 1000) * 1000000L};
        ::gai_suspend(list, 1, &slice);
    }
    addrinfo* result = status == 0 ? lookup->request.ar_result : nullptr;
    if (status != 0 && lookup->request.ar_result) {
        ::freeaddrinfo(lookup->request.ar_result);
    }
    delete lookup;
    return result;
}

}  // namespace

std::unique_ptr<Connection> TcpConnector::Connect(const std::string& host, int port,
                                                  Deadline deadline, NetworkWait& wait) {
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);  // an IPv6 literal
    }
    addrinfo* addresses = Resolve(name, port, deadline, wait);
    std::unique_ptr<Connection> connection;
    for (addrinfo* a = addresses; a && !connection; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            continue;
        }
        int error = 0;
        socklen_t length = sizeof error;
        const bool connected =
            ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
            (errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline, wait) &&
             ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0);
        if (connected) {
            connection = std::make_unique<TcpConnection>(fd);
        } else {
            ::close(fd);
        }
    }
    if (addresses) {
        ::freeaddrinfo(addresses);
    }
    return connection;
}

}  // namespace ddns
