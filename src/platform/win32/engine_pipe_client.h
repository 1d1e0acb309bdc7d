// A face's end of the engine's named pipe.
#pragma once

#include <string>
#include <vector>

#include "core/engine_link.h"
#include "core/engine_messages.h"
#include "platform/win32/windows_api.h"

namespace ddns {

// A face's end of the local channel to the engine's named pipe. It follows only the real
// engine: the pipe's server is the process the Service Control Manager runs as the engine.
class EnginePipeClient : public EngineConnection {
public:
    EnginePipeClient() = default;
    ~EnginePipeClient() override { Close(); }
    EnginePipeClient(const EnginePipeClient&) = delete;
    EnginePipeClient& operator=(const EnginePipeClient&) = delete;

    bool Connect() override;
    bool Receive(std::vector<CycleOutcome>& outcomes) override;
    bool MaySave() const override { return maySave_; }
    void AskCycle(bool forced) override {
        Send(EngineRequestLine(forced ? EngineRequest::UpdateForced : EngineRequest::Update));
    }
    std::optional<std::string> HandSettings(const ClientConfig& config, bool forced) override;

private:
    // Reads what is there without waiting; false when the pipe broke or spoke garbage.
    bool ReadAvailable(std::vector<EngineBlock>& blocks);
    void Send(const std::string& line);
    void Close();
    // Whether the pipe's server is the process the Service Control Manager runs as the engine.
    bool ServedByTheEngine() const;

    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    bool broken_ = false;
    bool maySave_ = false;
    EngineBlockReader reader_;
    std::vector<CycleOutcome> early_;
};

}  // namespace ddns
