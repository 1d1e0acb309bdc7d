// A face's end of the engine's named pipe.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine_link.h"
#include "core/engine_messages.h"
#include "platform/win32/windows_api.h"

namespace ddns {

// A face's end of the local channel to the engine's named pipe. It follows only the real
// engine: the pipe's server is the process the Service Control Manager runs as the engine.
class EnginePipeClient : public EngineConnection {
public:
    // How a Save goes to the engine when the engine takes it from this user only with an
    // administrator's approval; none: the engine's refusal is the answer.
    using ApprovedSave = std::function<std::optional<std::string>(const ClientConfig&, bool)>;
    explicit EnginePipeClient(ApprovedSave approved = {});
    ~EnginePipeClient() override;
    EnginePipeClient(const EnginePipeClient&) = delete;
    EnginePipeClient& operator=(const EnginePipeClient&) = delete;

    bool Connect() override;
    bool Receive(std::vector<CycleOutcome>& outcomes) override;
    bool MaySave() const override { return maySave_; }
    bool SaveAsksApproval() const override {
        return approved_ && pipe_ != INVALID_HANDLE_VALUE && !maySave_;
    }
    void AskCycle(bool forced) override {
        Send(EngineRequestLine(forced ? EngineRequest::UpdateForced : EngineRequest::Update));
    }
    std::optional<std::string> HandSettings(const ClientConfig& config, bool forced) override;
    void HandEdits(const ClientConfig& config) override { Send(EncodeEditsRequest(config)); }
    std::optional<std::string> TakeLetGo() override { return std::exchange(letGo_, {}); }
    // Set when the engine has said something, or went: the program waits on it with its
    // messages. Null while not connected.
    HANDLE Event() const { return pipe_ == INVALID_HANDLE_VALUE ? nullptr : readEvent_; }

private:
    // Takes what arrived without waiting, and keeps one read pending, whose completion sets
    // Event(); false when the pipe broke or spoke garbage.
    bool ReadAvailable(std::vector<EngineBlock>& blocks);
    // Waits for what arrives until `until`; false when it broke, spoke garbage or stayed silent.
    bool ReadUntil(std::chrono::steady_clock::time_point until, std::vector<EngineBlock>& blocks);
    void Send(const std::string& line);
    void Close();
    // Whether the pipe's server is the process the Service Control Manager runs as the engine.
    bool ServedByTheEngine() const;

    ApprovedSave approved_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE readEvent_ = nullptr;
    HANDLE writeEvent_ = nullptr;
    OVERLAPPED readOp_{};
    bool reading_ = false;
    char readBuffer_[4096];
    bool broken_ = false;
    bool maySave_ = false;
    std::optional<std::string> letGo_;
    EngineBlockReader reader_;
    std::vector<CycleOutcome> early_;
};

}  // namespace ddns
