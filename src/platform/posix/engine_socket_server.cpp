// The engine's Unix socket for its faces, with the channel's bounds.
#include "platform/posix/engine_socket_server.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/engine_messages.h"
#include "platform/posix/save_rights.h"

namespace ddns {
namespace {

// Serves the faces through one epoll descriptor that watches the listening socket and the clients'
// sockets. Serve hands out the ready events: Accept applies the limits and queues the welcome,
// Read turns bytes into requests and queues the answers to settings, and Flush sends what an
// earlier full socket left in Client::out. Publish queues a block for each client. Queue, Refuse
// and a failed Flush can end in Drop, which erases the Client, so a reference to it must not be
// used afterwards without a fresh look in clients_.
void Watch(int epoll, int fd, std::uint32_t events, int op) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    ::epoll_ctl(epoll, op, fd, &event);
}

}  // namespace

EngineSocketServer::EngineSocketServer(EngineRequests& requests, std::string storeFolder,
                                       std::function<std::string()> greeting, Limits limits)
    : requests_(requests),
      storeFolder_(std::move(storeFolder)),
      greeting_(std::move(greeting)),
      limits_(limits),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}

EngineSocketServer::~EngineSocketServer() {
    for (const auto& [fd, client] : clients_) {
        ::close(fd);
    }
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    if (epoll_ >= 0) {
        ::close(epoll_);
    }
}

std::optional<std::string> EngineSocketServer::Listen(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return "the path " + path + " is too long for a socket";
    }
    // Made aside and moved into place once it listens: a face told of the name connects.
    const std::string aside = path + ".new";
    // The longer name sets the real limit. With the 108 bytes Linux gives sun_path, a path of 103
    // characters makes 107 plus the zero and fits; one of 104 is refused.
    if (aside.size() >= sizeof(address.sun_path)) {
        return "the path " + path + " is too long for a socket";
    }
    std::memcpy(address.sun_path, aside.c_str(), aside.size() + 1);
    if (epoll_ < 0) {
        return std::string("cannot watch sockets: ") + std::strerror(errno);
    }
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        return std::string("cannot make a socket: ") + std::strerror(errno);
    }
    ::unlink(aside.c_str());  // left by an engine that was killed
    // The mode is set before the rename because bind applies the umask. Under its final name the
    // socket is thus already open to all users and listening.
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(aside.c_str(), 0666) != 0 || ::listen(listener_, 64) != 0 ||
        ::rename(aside.c_str(), path.c_str()) != 0) {
        // Kept before the cleanup, whose calls may change errno.
        const std::string why = std::strerror(errno);
        ::close(listener_);
        ::unlink(aside.c_str());
        listener_ = -1;
        return "cannot listen at " + path + ": " + why;
    }
    // The destructor unlinks this name only while listener_ is open, so a failed Listen leaves
    // whatever stood at the path.
    path_ = path;
    Watch(epoll_, listener_, EPOLLIN, EPOLL_CTL_ADD);
    return std::nullopt;
}

void EngineSocketServer::Serve() {
    epoll_event events[32];
    const int ready = ::epoll_wait(epoll_, events, 32, 0);
    for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listener_) {
            Accept();
            continue;
        }
        const auto found = clients_.find(fd);
        if (found == clients_.end()) {
            continue;  // let go by an earlier event of this round
        }
        const std::uint32_t happened = events[i].events;
        // What a client sent before it hung up is read first; reading its end lets it go.
        if (happened & EPOLLIN) {
            Read(fd, found->second);
        } else if (happened & (EPOLLERR | EPOLLHUP)) {
            Drop(fd);
            continue;
        }
        // Looked up again: a cycle the request ran may have let it go meanwhile.
        const auto still = clients_.find(fd);
        if (happened & EPOLLOUT && still != clients_.end() && !Flush(fd, still->second)) {
            Drop(fd);
        }
    }
}

void EngineSocketServer::Accept() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;  // none waiting, or out of descriptors: those waiting are taken later
        }
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            ::close(fd);
            continue;
        }
        // Counts the connections this user already holds. With the default of 8 the ninth is
        // refused, even when the total is far below its own limit.
        const auto mine = std::count_if(clients_.begin(), clients_.end(),
                                        [&](const auto& c) { return c.second.uid == peer.uid; });
        if (clients_.size() >= limits_.connections ||
            static_cast<std::size_t>(mine) >= limits_.connectionsPerUser) {
            Refuse(fd, "too many connections");
            continue;
        }
        // This makes a new entry: Drop erases the old one together with its descriptor, so a
        // number the kernel hands out again is not found here.
        Client& client = clients_[fd];
        client.uid = peer.uid;
        client.maySave = MayChangeMachineSettings(peer.uid, storeFolder_);
        // Must come before Queue, because Queue and Flush change the watch with EPOLL_CTL_MOD,
        // which fails for a descriptor not yet added.
        Watch(epoll_, fd, EPOLLIN, EPOLL_CTL_ADD);
        Queue(fd, client, EncodeWelcome(client.maySave) + greeting_());
    }
}

void EngineSocketServer::Read(int fd, Client& client) {
    char buffer[256];
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        Drop(fd);
        return;
    }
    if (got < 0) {
        return;
    }
    // Asked of the account database now, so a right given meanwhile counts without a new login.
    client.maySave = MayChangeMachineSettings(client.uid, storeFolder_);
    auto read = client.requests.Add(std::string_view(buffer, static_cast<std::size_t>(got)),
                                    client.maySave);
    if (read.refusal) {
        Refuse(fd, *read.refusal);
        return;
    }
    client.handedEdits =
        client.handedEdits || std::ranges::count(read.asked, EngineRequest::Edits) > 0;
    const std::string answers = HandValues(
        read, client.maySave, [&] { return WhoMayChangeText(client.uid, storeFolder_); },
        requests_);
    if (!answers.empty()) {
        Queue(fd, client, answers);
        if (!clients_.contains(fd)) {
            return;  // let go: it did not read what it was sent
        }
    }
    if (!client.requests.LineBegun()) {
        client.lineBegun.reset();
    } else if (!client.lineBegun) {
        client.lineBegun = std::chrono::steady_clock::now();
    }
    // Last, with the client left alone: a cycle serves the channel while it waits.
    ForwardRequests(read.asked, requests_);
}

void EngineSocketServer::Sweep() {
    const auto now = std::chrono::steady_clock::now();
    // Collected first, because Refuse erases from clients_ and would invalidate the iterator of a
    // loop over it.
    std::vector<int> overdue;
    for (const auto& [fd, client] : clients_) {
        if (client.lineBegun && now - *client.lineBegun > limits_.requestDeadline) {
            overdue.push_back(fd);
        }
    }
    for (int fd : overdue) {
        Refuse(fd, "request too slow");
    }
}

bool EngineSocketServer::SweepDue() const {
    return std::any_of(clients_.begin(), clients_.end(),
                       [](const auto& entry) { return entry.second.lineBegun.has_value(); });
}

void EngineSocketServer::Publish(const std::string& block) {
    // The descriptors are copied for the same reason as in Sweep: Queue may drop the client it is
    // given.
    std::vector<int> fds;
    for (const auto& entry : clients_) {
        fds.push_back(entry.first);
    }
    for (int fd : fds) {
        Queue(fd, clients_[fd], block);
    }
}

void EngineSocketServer::Queue(int fd, Client& client, const std::string& bytes) {
    const bool idle = client.out.empty();
    // What is still unsent counts together with the new bytes, and the check comes before any
    // sending, so a single block above the limit drops even an idle client.
    if (client.out.size() + bytes.size() > limits_.queuedBytes) {
        Drop(fd);  // it does not read what it asked to watch
        return;
    }
    client.out += bytes;
    if (!Flush(fd, client)) {
        Drop(fd);
        return;
    }
    // Flush itself goes back to EPOLLIN when all is sent. What remains is the turn from an empty
    // queue to a waiting one, where EPOLLOUT is added; asking for it with nothing to send would
    // wake the engine again and again.
    if (idle != client.out.empty()) {
        Watch(epoll_, fd, client.out.empty() ? EPOLLIN : EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
    }
}

// A full socket or a signal gives true with the unsent rest kept in out, while false means that
// the connection failed. The caller does the dropping.
bool EngineSocketServer::Flush(int fd, Client& client) {
    while (!client.out.empty()) {
        const ssize_t sent =
            ::send(fd, client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            return errno == EAGAIN || errno == EINTR;
        }
        client.out.erase(0, static_cast<std::size_t>(sent));
    }
    Watch(epoll_, fd, EPOLLIN, EPOLL_CTL_MOD);
    return true;
}

void EngineSocketServer::Refuse(int fd, const std::string& reason) {
    // What the client sent and the engine did not read would make the close a reset, which
    // could throw the reason away before the client reads it.
    char drain[4096];
    // Bounded to 16 reads of 4096 bytes, 65536 in all, so a client that keeps sending cannot hold
    // the engine here.
    for (int i = 0; i < 16 && ::recv(fd, drain, sizeof(drain), MSG_DONTWAIT) > 0; ++i) {
    }
    const std::string block = EncodeError(reason);
    [[maybe_unused]] const ssize_t sent =
        ::send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Accept refuses a connection before it has an entry or a watch, and then closing is enough.
    if (clients_.count(fd)) {
        Drop(fd);
    } else {
        ::close(fd);
    }
}

void EngineSocketServer::Drop(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    const auto gone = clients_.extract(fd);
    if (gone && gone.mapped().handedEdits) {
        requests_.EditsWithdrawn();
    }
}

}  // namespace ddns
