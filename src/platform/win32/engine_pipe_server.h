// The engine's named pipe for its faces, with the channel's bounds.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "core/engine_link.h"
#include "core/engine_messages.h"
#include "core/save_right.h"
#include "platform/win32/windows_api.h"

namespace ddns {

inline constexpr const char* kEnginePipeName = "\\\\.\\pipe\\VarkelNET.DDNSClient.Engine";
// The engine's service: a face follows only the pipe this service's process serves.
inline constexpr const char* kEngineServiceName = "VarkelDDNSEngine";

// The engine's end of the local channel on Windows: a named pipe that local interactive users
// may open (its access list says so, and remote clients are refused), to watch the outcomes and
// ask for a cycle; a Save may be announced by administrators, who alone write the machine's
// settings (told by the client's own token). The same bounds as on Linux: nothing here waits, a
// request line is bounded and must arrive within a deadline, a client that does not read what it
// is sent is let go, and each user holds a bounded number of connections. Every operation's
// completion signals one event, which the engine's loop watches.
class EnginePipeServer : public EngineAudience {
public:
    struct Limits {
        std::size_t connections = 128;
        std::size_t connectionsPerUser = 8;
        std::chrono::milliseconds requestDeadline{5000};
        std::size_t queuedBytes = kMaxQueuedBytes;
    };

    EnginePipeServer(EngineRequests& requests, std::function<std::string()> greeting);
    ~EnginePipeServer() override;
    EnginePipeServer(const EnginePipeServer&) = delete;
    EnginePipeServer& operator=(const EnginePipeServer&) = delete;

    // Opens the pipe for the first client; what went wrong in words, or nullopt.
    std::optional<std::string> Listen();
    // Signalled when an operation has completed.
    HANDLE Event() const { return event_; }
    void Serve();
    void Sweep();
    // Whether a sweep has work: a line begun, a client being let go, no instance listening.
    // While not, the engine at rest needs none.
    bool SweepDue() const;
    void Publish(const std::string& block) override;

private:
    struct Client {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        std::string user;  // the client's account, as a SID string
        SaveRight saveRight = SaveRight::MayNot;
        bool maySave = false;      // saveRight is May
        bool handedEdits = false;  // which the engine drops when this client goes
        OVERLAPPED readOp{};
        char readBuffer[256];
        bool reading = false;
        OVERLAPPED writeOp{};
        std::string writing;  // what the pending write holds
        bool writePending = false;
        EngineRequestReader requests;
        std::string out;
        std::optional<std::chrono::steady_clock::time_point> lineBegun;
        bool closing = false;  // refused: its last block is on its way
        std::chrono::steady_clock::time_point closingSince;
        bool gone = false;
    };

    // A pipe instance for the next client, waiting for it.
    bool OpenInstance(DWORD flags = 0);
    void Welcome(HANDLE pipe);
    void StartRead(Client& client);
    void StartWrite(Client& client);
    void TakeRead(Client& client, DWORD got);
    void Refuse(Client& client, const std::string& reason);
    static void Close(Client& client);

    EngineRequests& requests_;
    std::function<std::string()> greeting_;
    Limits limits_;
    HANDLE event_ = nullptr;
    HANDLE listening_ = INVALID_HANDLE_VALUE;
    OVERLAPPED connectOp_{};
    bool connectPending_ = false;
    std::list<Client> clients_;
    std::vector<EngineRequest> asked_;  // by the clients, for the end of Serve
};

}  // namespace ddns
