// A face's end of the engine's named pipe.
#include "platform/win32/engine_pipe_client.h"

#include "platform/win32/engine_pipe_server.h"

#include <utility>

namespace ddns {
namespace {
// Bounds the whole wait for the welcome in Connect, not each read: the engine must have sent a
// block within half a second.
constexpr auto kWelcomeWait = std::chrono::milliseconds(500);
}  // namespace

// Both events are manual-reset and start unsignalled. Either may be null if its creation failed;
// Connect then refuses to go on.
EnginePipeClient::EnginePipeClient(ApprovedSave approved)
    : approved_(std::move(approved)),
      readEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      writeEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

// Close comes first, as a pending read still refers to readEvent_.
EnginePipeClient::~EnginePipeClient() {
    Close();
    for (HANDLE event : {readEvent_, writeEvent_}) {
        if (event)
            CloseHandle(event);
    }
}

// True at once when already connected. Otherwise the connection counts only after two checks: the
// pipe's server is the engine's service, and a welcome came in time. Any failure leaves the pipe
// closed, so the call can be repeated.
bool EnginePipeClient::Connect() {
    if (pipe_ != INVALID_HANDLE_VALUE) {
        return true;
    }
    if (!readEvent_ || !writeEvent_) {
        return false;
    }
    // SECURITY_IDENTIFICATION lets the server learn who this user is, but not act as that user,
    // which matters since the server is checked only after the open.
    pipe_ = CreateFileA(kEnginePipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                        nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (!ServedByTheEngine()) {
        Close();
        return false;
    }
    // A block left half read by the last connection must not run on into this one.
    reader_ = {};
    broken_ = false;
    maySave_ = false;
    std::vector<EngineBlock> blocks;
    if (!ReadUntil(std::chrono::steady_clock::now() + kWelcomeWait, blocks) ||
        !TakeWelcome(blocks, maySave_, early_)) {
        // Blocks that are no welcome may hold the engine's refusal, which is kept for TakeLetGo.
        letGo_ = LetGoReason(blocks);
        Close();
        return false;
    }
    return true;
}

bool EnginePipeClient::ServedByTheEngine() const {
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe_, &server)) {
        return false;
    }
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) {
        return false;
    }
    SC_HANDLE service = OpenServiceA(manager, kEngineServiceName, SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    const bool running =
        service && QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                        reinterpret_cast<BYTE*>(&status), sizeof status, &needed);
    if (service) {
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    // The state is checked along with the process id, so a service that is starting or stopping
    // does not pass.
    return running && status.dwCurrentState == SERVICE_RUNNING && status.dwProcessId == server;
}

// Loops until a read stays pending, so Event() is left unsignalled until more arrives. Blocks
// completed before a failure stay in `blocks` for the caller.
bool EnginePipeClient::ReadAvailable(std::vector<EngineBlock>& blocks) {
    for (;;) {
        if (reading_) {
            DWORD got = 0;
            if (!GetOverlappedResult(pipe_, &readOp_, &got, FALSE)) {
                return GetLastError() == ERROR_IO_INCOMPLETE;  // nothing yet
            }
            reading_ = false;
            if (!reader_.Add(std::string_view(readBuffer_, got), blocks)) {
                return false;
            }
        }
        ResetEvent(readEvent_);
        readOp_ = {};
        readOp_.hEvent = readEvent_;
        if (!ReadFile(pipe_, readBuffer_, sizeof readBuffer_, nullptr, &readOp_) &&
            GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        reading_ = true;  // done at once, or pending: the next round tells
    }
}

bool EnginePipeClient::ReadUntil(std::chrono::steady_clock::time_point until,
                                 std::vector<EngineBlock>& blocks) {
    while (blocks.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // Read before the time is judged, so what has already arrived is taken even at the
        // deadline.
        if (!ReadAvailable(blocks)) {
            return false;
        }
        if (blocks.empty() &&
            (left.count() <= 0 ||
             WaitForSingleObject(readEvent_, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0)) {
            return false;
        }
    }
    return true;
}

bool EnginePipeClient::Receive(std::vector<CycleOutcome>& outcomes) {
    if (pipe_ == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Outcomes set aside during Connect or HandSettings go first, which keeps them in order.
    outcomes.insert(outcomes.end(), early_.begin(), early_.end());
    early_.clear();
    std::vector<EngineBlock> blocks;
    // Reads even after a failed Send, since the engine's last words may still be in the pipe.
    const bool alive = ReadAvailable(blocks) && !broken_;
    TakeOutcomes(blocks, outcomes);
    if (auto why = LetGoReason(blocks))
        letGo_ = std::move(why);
    if (!alive) {
        Close();
    }
    return alive;
}

std::optional<std::string> EnginePipeClient::HandSettings(const ClientConfig& config, bool forced) {
    if (SaveAsksApproval()) {
        return approved_(config, forced);
    }
    Send(EncodeSettingsRequest(config, forced));
    // Fixed once, so outcomes arriving meanwhile do not prolong the wait for the answer.
    const auto until = std::chrono::steady_clock::now() + kSavedAnswerWait;
    std::optional<std::string> answer;
    for (;;) {
        std::vector<EngineBlock> blocks;
        if (pipe_ == INVALID_HANDLE_VALUE || broken_ || !ReadUntil(until, blocks)) {
            // Closed so that a late answer cannot be taken for that of a later Save.
            Close();
            return kEngineDidNotAnswer;
        }
        if (TakeSavedAnswer(blocks, early_, answer)) {
            return answer;
        }
    }
}

// Reports nothing: a failure only sets broken_, on which Receive or HandSettings closes the pipe.
void EnginePipeClient::Send(const std::string& line) {
    if (pipe_ == INVALID_HANDLE_VALUE) {
        broken_ = true;
        return;
    }
    // A short write the engine takes at once; waited for, as it always was.
    OVERLAPPED op{};
    // An event of its own, so that a finished write does not signal Event().
    op.hEvent = writeEvent_;
    ResetEvent(writeEvent_);
    DWORD written = 0;
    if ((!WriteFile(pipe_, line.data(), static_cast<DWORD>(line.size()), nullptr, &op) &&
         GetLastError() != ERROR_IO_PENDING) ||
        !GetOverlappedResult(pipe_, &op, &written, TRUE) || written != line.size()) {
        broken_ = true;
    }
}

void EnginePipeClient::Close() {
    if (pipe_ != INVALID_HANDLE_VALUE) {
        if (reading_) {
            CancelIoEx(pipe_, &readOp_);
            DWORD ignored = 0;
            // Waits out the cancelled read, since the system may use readOp_ and readBuffer_ until
            // it has ended.
            GetOverlappedResult(pipe_, &readOp_, &ignored, TRUE);
            reading_ = false;
        }
        CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }
    early_.clear();
}

}  // namespace ddns
