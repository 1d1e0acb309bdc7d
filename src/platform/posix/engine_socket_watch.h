// Tells a face that an engine may have begun to listen, so it finds one started later at once.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/engine_link.h"

namespace ddns {

// Watches the folder of the engine's socket, and its parent until the folder is made: something
// made, moved or changed there is news. The face so looks for the engine only when one may have
// come, not now and then.
class EngineSocketWatch : public EngineArrivals {
public:
    explicit EngineSocketWatch(const std::string& socketPath);
    ~EngineSocketWatch() override;
    EngineSocketWatch(const EngineSocketWatch&) = delete;
    EngineSocketWatch& operator=(const EngineSocketWatch&) = delete;

    // Readable when there is news; -1 when nothing can be watched.
    int Descriptor() const { return fd_; }
    // Watched all along.
    std::optional<std::chrono::milliseconds> Await() override {
        return fd_ >= 0 ? std::nullopt : std::optional(kEngineLookWhileAlone);
    }
    // Takes the news; answers whether any came.
    bool TakeEvents();

private:
    void WatchFolder();

    int fd_ = -1;
    int folderWatch_ = -1;
    std::string folder_;
    std::string folderName_;
};

}  // namespace ddns
