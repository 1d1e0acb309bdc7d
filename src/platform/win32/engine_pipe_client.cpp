// A face's end of the engine's named pipe.
#include "platform/win32/engine_pipe_client.h"

#include <chrono>
#include <thread>

#include "platform/win32/engine_pipe_server.h"

namespace ddns {
namespace {
constexpr auto kWelcomeWait = std::chrono::milliseconds(500);
constexpr auto kLook = std::chrono::milliseconds(10);
}  // namespace

bool EnginePipeClient::Connect() {
    if (pipe_ != INVALID_HANDLE_VALUE) {
        return true;
    }
    pipe_ = CreateFileA(kEnginePipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (!ServedByTheEngine()) {
        Close();
        return false;
    }
    reader_ = {};
    broken_ = false;
    maySave_ = false;
    const auto until = std::chrono::steady_clock::now() + kWelcomeWait;
    std::vector<EngineBlock> blocks;
    while (blocks.empty()) {
        if (!ReadAvailable(blocks) || std::chrono::steady_clock::now() > until) {
            Close();
            return false;
        }
        if (blocks.empty()) {
            std::this_thread::sleep_for(kLook);
        }
    }
    if (!TakeWelcome(blocks, maySave_, early_)) {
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
    return running && status.dwCurrentState == SERVICE_RUNNING && status.dwProcessId == server;
}

bool EnginePipeClient::ReadAvailable(std::vector<EngineBlock>& blocks) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) {
            return false;
        }
        if (available == 0) {
            return true;
        }
        char buffer[4096];
        DWORD got = 0;
        const DWORD want = available < sizeof(buffer) ? available : sizeof(buffer);
        if (!ReadFile(pipe_, buffer, want, &got, nullptr) ||
            !reader_.Add(std::string_view(buffer, got), blocks)) {
            return false;
        }
    }
}

bool EnginePipeClient::Receive(std::vector<CycleOutcome>& outcomes) {
    if (pipe_ == INVALID_HANDLE_VALUE) {
        return false;
    }
    outcomes.insert(outcomes.end(), early_.begin(), early_.end());
    early_.clear();
    std::vector<EngineBlock> blocks;
    const bool alive = ReadAvailable(blocks) && !broken_;
    TakeOutcomes(blocks, outcomes);
    if (!alive) {
        Close();
    }
    return alive;
}

std::optional<std::string> EnginePipeClient::HandSettings(const ClientConfig& config, bool forced) {
    Send(EncodeSettingsRequest(config, forced));
    const auto until = std::chrono::steady_clock::now() + kSavedAnswerWait;
    std::optional<std::string> answer;
    for (;;) {
        std::vector<EngineBlock> blocks;
        if (pipe_ == INVALID_HANDLE_VALUE || broken_ || !ReadAvailable(blocks) ||
            std::chrono::steady_clock::now() > until) {
            Close();
            return kEngineDidNotAnswer;
        }
        if (TakeSavedAnswer(blocks, early_, answer)) {
            return answer;
        }
        std::this_thread::sleep_for(kLook);
    }
}

void EnginePipeClient::Send(const std::string& line) {
    DWORD written = 0;
    if (pipe_ == INVALID_HANDLE_VALUE ||
        !WriteFile(pipe_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written != line.size()) {
        broken_ = true;
    }
}

void EnginePipeClient::Close() {
    if (pipe_ != INVALID_HANDLE_VALUE) {
        CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }
    early_.clear();
}

}  // namespace ddns
