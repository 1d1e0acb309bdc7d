// TCP connections on Windows, with deadlines and a lookup of their own.
#include "platform/win32/windows_api.h"

#include "platform/win32/tcp_connector_win32.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ddns {
namespace {

using Clock = std::chrono::steady_clock;

// Up to one slice of the time left.
timeval SliceLeft(Deadline deadline) {
    // Past the deadline the time left is negative and becomes 0, which makes select a plain poll.
    // The split is into seconds and microseconds: 1250000 would give 1 and 250000.
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    const long long slice = std::chrono::microseconds(NetworkWait::kSlice).count();
    const long long us = left < 0 ? 0 : std::min(left, slice);
    return {static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
}

// Waits until the socket can be read (or written); false at the deadline (never before it),
// when the caller's wait gives up, or on failure.
bool WaitFor(SOCKET s, bool write, Deadline deadline, NetworkWait& wait) {
    while (true) {
        // select overwrites the sets and may change the timeout, so all are built anew on each
        // round.
        fd_set set, errors;
        FD_ZERO(&set);
        FD_ZERO(&errors);
        FD_SET(s, &set);
        // Winsock reports a failed non-blocking connect in this set and not as writable; without
        // it such a failure would go unnoticed until the deadline.
        FD_SET(s, &errors);
        timeval slice = SliceLeft(deadline);
        const int r = select(0, write ? nullptr : &set, write ? &set : nullptr, &errors, &slice);
        if (r != 0) {
            // If only the error set fired, s is not in set and the wait counts as failed.
            return r > 0 && FD_ISSET(s, &set);
        }
        if (Clock::now() >= deadline || !wait.KeepWaiting()) {
            return false;
        }
    }
}

// Owns the socket, which must already be non-blocking: the deadlines work only because send and
// recv return WSAEWOULDBLOCK instead of sleeping.
class WinsockConnection : public Connection {
public:
    explicit WinsockConnection(SOCKET s) : s_(s) {}
    ~WinsockConnection() override { closesocket(s_); }
    WinsockConnection(const WinsockConnection&) = delete;
    WinsockConnection& operator=(const WinsockConnection&) = delete;

    // Sends first and waits only when the socket's buffer is full. One send may take just part of
    // the data, so the view shrinks until it is empty. After false, part of the data may already
    // have gone out.
    bool SendAll(std::string_view data, Deadline deadline, NetworkWait& wait) override {
        while (!data.empty()) {
            const int n = send(s_, data.data(), static_cast<int>(data.size()), 0);
            if (n > 0) {
                data.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
                if (!WaitFor(s_, true, deadline, wait))
                    return false;
            } else {
                return false;
            }
        }
        return true;
    }

    // Returns the byte count, 0 when the peer has closed its side, or -1 on an error, at the
    // deadline or when the wait gives up. Reading comes before waiting, so data already here is
    // returned even after the deadline.
    long Receive(char* buffer, std::size_t capacity, Deadline deadline,
                 NetworkWait& wait) override {
        while (true) {
            const int n = recv(s_, buffer, static_cast<int>(capacity), 0);
            if (n >= 0) {
                return n;
            }
            if (WSAGetLastError() != WSAEWOULDBLOCK || !WaitFor(s_, false, deadline, wait)) {
                return -1;
            }
        }
    }

    bool IsStale() override {
        char byte;
        // An idle, live connection has nothing to read and gives WSAEWOULDBLOCK. A close, an error
        // or unasked-for bytes all count as stale; peeking leaves such bytes in place.
        const int n = recv(s_, &byte, 1, MSG_PEEK);
        return !(n < 0 && WSAGetLastError() == WSAEWOULDBLOCK);
    }

private:
    SOCKET s_;
};

// getaddrinfo has no time limit, so it runs on a thread of its own; a lookup that outlives the
// deadline is left to finish there and frees its own result.
addrinfo* Resolve(const std::string& host, int port, Deadline deadline, NetworkWait& wait) {
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        addrinfo* result = nullptr;
    };
    // Shared by both sides, since the detached thread may run on after this function has returned.
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, service = std::to_string(port)] {
        addrinfo hints{};
        // IPv4 only: the echo is asked for the public IPv4 address, whatever the machine
        // prefers.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        if (getaddrinfo(host.c_str(), service.c_str(), &hints, &result) != 0) {
            result = nullptr;
        }
        std::lock_guard lock(lookup->mutex);
        // Under the mutex exactly one side ends up with the result: the thread frees it if the
        // caller has left, otherwise the caller receives it and must call freeaddrinfo.
        if (lookup->abandoned) {
            if (result)
                freeaddrinfo(result);
        } else {
            lookup->result = result;
        }
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    while (!lookup->done.wait_until(lock, std::min(deadline, Clock::now() + NetworkWait::kSlice),
                                    [&] { return lookup->finished; })) {
        // KeepWaiting runs without the lock, so the lookup thread can deliver meanwhile. That is
        // why finished is checked again before giving up: a result that arrived in between is
        // still taken.
        lock.unlock();
        const bool goOn = Clock::now() < deadline && wait.KeepWaiting();
        lock.lock();
        if (!goOn && !lookup->finished) {
            lookup->abandoned = true;
            return nullptr;
        }
    }
    return lookup->result;
}

}  // namespace

Win32TcpConnector::Win32TcpConnector() {
    WSADATA data;
    // Winsock counts startups per process, and the destructor's WSACleanup balances this one.
    WSAStartup(MAKEWORD(2, 2), &data);
}

Win32TcpConnector::~Win32TcpConnector() {
    WSACleanup();
}

std::unique_ptr<Connection> Win32TcpConnector::Connect(const std::string& host, int port,
                                                       Deadline deadline, NetworkWait& wait) {
    std::string name = host;
    // Strips the brackets of an address literal: "[::1]" becomes "::1". A bare "[]" is left alone.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    addrinfo* addresses = Resolve(name, port, deadline, wait);
    std::unique_ptr<Connection> connection;
    // Tries the addresses in order until one connects. They share a single deadline, so a slow one
    // uses up the time of those after it.
    for (addrinfo* a = addresses; a && !connection; a = a->ai_next) {
        // Keeps the socket out of child processes, which could otherwise hold the connection open.
        SOCKET s = WSASocketA(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                              WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            continue;
        }
        u_long nonBlocking = 1;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"  // the header's FIONBIO does not fit its long
        ioctlsocket(s, FIONBIO, &nonBlocking);
#pragma GCC diagnostic pop
        int error = 0;
        int length = sizeof error;
        // A connect under way reports WSAEWOULDBLOCK; once the socket is writable, SO_ERROR tells
        // whether it really succeeded.
        const bool connected =
            connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 ||
            (WSAGetLastError() == WSAEWOULDBLOCK && WaitFor(s, true, deadline, wait) &&
             getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 &&
             error == 0);
        if (connected) {
            connection = std::make_unique<WinsockConnection>(s);
        } else {
            closesocket(s);
        }
    }
    if (addresses) {
        freeaddrinfo(addresses);
    }
    return connection;
}

}  // namespace ddns
