/*
 * Plays a scripted HTTP server on a thread of its own. Serve accepts one connection at a time,
 * HandleConnection cuts the incoming bytes into request heads and takes one queued action for
 * each, and Perform carries it out and says whether the connection stays open. The mutex guards
 * the queue and the recorded requests, which the test thread uses at the same time. The loops
 * check the stop flag between short waits so that the destructor can join the thread.
 */
#include "integration/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ddns::test {
namespace {

// Waits up to `ms` for `fd` to be readable; false at the time-out.
bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

}  // namespace

RawServer::RawServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port zero lets the kernel choose, and getsockname then tells which port it was.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses the listener at once.
    thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
    stop_ = true;
    // Joining before the close keeps the thread from accepting on a descriptor that is already
    // closed.
    thread_.join();
    ::close(listener_);
}

void RawServer::Queue(Action action) {
    std::lock_guard lock(mutex_);
    actions_.push_back(std::move(action));
}

std::vector<std::string> RawServer::Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawServer::Serve() {
    while (!stop_) {
        if (!Readable(listener_, 20)) {
            continue;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            ++connections_;
            HandleConnection(fd);
            ::close(fd);
        }
    }
}

void RawServer::HandleConnection(int fd) {
    std::string received;
    while (!stop_) {
        // The buffer is searched before reading more, so several heads that arrive together are
        // served in order. Bodies are not understood: bytes after the blank line count as the next
        // head.
        const auto end = received.find("\r\n\r\n");
        if (end != std::string::npos) {
            // This is what a request gets when the queue is empty.
            Action action{Action::CloseWithoutAnswer, {}};
            {
                // The lock covers only the bookkeeping. Perform may run for seconds, and Queue and
                // Requests must not wait for it. Recording comes before the answer, so a client
                // that has its answer also finds its request listed.
                std::lock_guard lock(mutex_);
                requests_.push_back(received.substr(0, end + 4));
                if (!actions_.empty()) {
                    action = actions_.front();
                    actions_.pop_front();
                }
            }
            received.erase(0, end + 4);
            if (!Perform(fd, action)) {
                return;
            }
            continue;
        }
        if (!Readable(fd, 20)) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;  // the client closed
        }
        received.append(buffer, static_cast<std::size_t>(n));
    }
}

// False when the connection is to be closed.
bool RawServer::Perform(int fd, const Action& action) {
    switch (action.kind) {
        case Action::Reply:
            ::send(fd, action.bytes.data(), action.bytes.size(), MSG_NOSIGNAL);
            return true;
        case Action::ReplyThenClose:
            ::send(fd, action.bytes.data(), action.bytes.size(), MSG_NOSIGNAL);
            return false;
        case Action::CloseWithoutAnswer:
            return false;
        case Action::Flood:
            ::send(fd, action.floodAfter.data(), action.floodAfter.size(), MSG_NOSIGNAL);
            // Once the client has closed, send fails and ends the loop; MSG_NOSIGNAL makes that an
            // error return instead of a signal that would kill the test process.
            while (!stop_ &&
                   ::send(fd, action.bytes.data(), action.bytes.size(), MSG_NOSIGNAL) > 0) {
            }
            return false;
        case Action::Silent:
        case Action::Trickle:
            for (std::size_t i = 0; !stop_; ++i) {
                if (action.kind == Action::Trickle) {
                    // The bytes start over at the end, so Trickle needs at least one byte to send.
                    const char byte = action.bytes[i % action.bytes.size()];
                    if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1)
                        return false;
                }
                char probe;
                // The wait for the client also sets Trickle's pace of a byte per 300 ms. Peeking
                // tells a closed connection without taking any data.
                if (Readable(fd, 300) && ::recv(fd, &probe, 1, MSG_PEEK) <= 0) {
                    return false;  // the client gave up
                }
            }
            return false;
    }
    return false;
}

}  // namespace ddns::test
