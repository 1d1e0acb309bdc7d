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
