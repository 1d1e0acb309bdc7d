// The engine's Unix socket for its faces, with the channel's bounds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/engine_link.h"
#include "core/engine_messages.h"

namespace ddns {

// The engine's end of the local channel: a Unix socket that every local user may connect to,
// to watch the outcomes and ask for a cycle; a Save may be announced by those who may write
// the machine's store (told by the kernel's credentials of the peer). No client can stall it:
// nothing here waits, a request line is bounded and must arrive within a deadline, a client
// that does not read what it is sent is let go, and each user holds a bounded number of
// connections. A client that breaks the rules gets a one-line "error" block and is let go.
class EngineSocketServer : public EngineAudience {
public:
    struct Limits {
        std::size_t connections = 128;
        std::size_t connectionsPerUser = 8;
        std::chrono::milliseconds requestDeadline{5000};  // for a line begun
        std::size_t queuedBytes = kMaxQueuedBytes;        // sent, not yet read
    };

    // `storeFolder` is the machine's settings folder: who may write it, and the machine's
    // administrators, may change the settings (MayChangeMachineSettings).
    // `greeting` gives what a new client is told first, after its welcome.
    EngineSocketServer(EngineRequests& requests, std::string storeFolder,
                       std::function<std::string()> greeting, Limits limits);
    EngineSocketServer(EngineRequests& requests, std::string storeFolder,
                       std::function<std::string()> greeting)
        : EngineSocketServer(requests, std::move(storeFolder), std::move(greeting), Limits{}) {}
    ~EngineSocketServer() override;
    EngineSocketServer(const EngineSocketServer&) = delete;
    EngineSocketServer& operator=(const EngineSocketServer&) = delete;

    // Listens at `path`, replacing what is there (the caller holds the engine's lock), readable
    // and writable by every local user. What went wrong in words, or nullopt.
    std::optional<std::string> Listen(const std::string& path);
    // Readable when there is something to serve.
    int Descriptor() const { return epoll_; }
    // Serves what is ready, without waiting.
    void Serve();
    // Lets go of the clients whose request is overdue; to be called about once a second while
    // SweepDue, and only then, so an engine at rest sleeps.
    void Sweep();
    bool SweepDue() const;
    void Publish(const std::string& block) override;

private:
    struct Client {
        uid_t uid = 0;
        bool maySave = false;
        bool handedEdits = false;  // which the engine drops when this client goes
        EngineRequestReader requests;
        std::string out;
        std::optional<std::chrono::steady_clock::time_point> lineBegun;
    };

    void Accept();
    void Read(int fd, Client& client);
    // Sends what is queued; false when the client is gone.
    bool Flush(int fd, Client& client);
    void Queue(int fd, Client& client, const std::string& bytes);
    // Tells the client why, in one block, and lets it go.
    void Refuse(int fd, const std::string& reason);
    void Drop(int fd);

    EngineRequests& requests_;
    std::string storeFolder_;
    std::function<std::string()> greeting_;
    Limits limits_;
    int epoll_ = -1;
    int listener_ = -1;
    std::string path_;
    std::map<int, Client> clients_;
};

}  // namespace ddns
