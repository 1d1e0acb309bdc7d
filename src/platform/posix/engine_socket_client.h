// A face's end of the engine's Unix socket.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine_link.h"
#include "core/engine_messages.h"

namespace ddns {

// A face's end of the local channel to the engine's Unix socket. It follows only the real
// engine: a socket served by root or the engine's user, in a folder one of them owns.
class EngineSocketClient : public EngineConnection {
public:
    EngineSocketClient(std::string path, std::string engineUser)
        : path_(std::move(path)), engineUser_(std::move(engineUser)) {}
    ~EngineSocketClient() override { Close(); }
    EngineSocketClient(const EngineSocketClient&) = delete;
    EngineSocketClient& operator=(const EngineSocketClient&) = delete;

    // Connects and takes the engine's welcome, waiting a moment for it.
    bool Connect() override;
    bool Receive(std::vector<CycleOutcome>& outcomes) override;
    bool MaySave() const override { return maySave_; }
    bool SaveAsksApproval() const override { return false; }
    std::optional<std::string> TakeLetGo() override { return std::exchange(letGo_, {}); }
    // Readable when the engine has said something, or went; -1 while not connected.
    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }
    void AskCycle(bool forced) override {
        Send(EngineRequestLine(forced ? EngineRequest::UpdateForced : EngineRequest::Update));
    }
    std::optional<std::string> HandSettings(const ClientConfig& config, bool forced) override;
    void HandEdits(const ClientConfig& config) override { Send(EncodeEditsRequest(config)); }

private:
    void Send(const std::string& line);
    void Close();
    // Whether the socket is the engine's: its peer and its folder are root's or the engine user's.
    bool ServedByTheEngine() const;

    std::string path_;
    std::string engineUser_;
    int fd_ = -1;
    bool broken_ = false;
    bool maySave_ = false;
    std::optional<std::string> letGo_;
    EngineBlockReader reader_;
    std::vector<CycleOutcome> early_;  // outcomes that came with the welcome
};

}  // namespace ddns
