// The Windows engine's message loop: the pipe's event, timers and address news.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "app/loop_timer.h"
#include "core/process.h"
#include "platform/win32/windows_api.h"

namespace ddns {

// The engine's loop as a service, with no window on any desktop: handles that ask for work when
// signalled, the messages of its own message-only window, and timers. Waits of the cycles (for a
// child, for the network) let it handle what is waiting, a stop among them.
class ServiceLoop : public MessagePump {
public:
    void Watch(HANDLE handle, std::function<void()> ready) {
        watched_.push_back({handle, std::move(ready)});
    }
    void AddTimer(LoopTimer& timer) { timers_.push_back(&timer); }
    void ProcessMessages() override { Dispatch(std::chrono::milliseconds(0)); }
    void Run() {
        while (!quit_) {
            Dispatch(std::nullopt);
        }
    }
    void Quit() { quit_ = true; }

private:
    struct Watched {
        HANDLE handle;
        std::function<void()> ready;
    };
    void Dispatch(std::optional<std::chrono::milliseconds> wait);

    std::vector<Watched> watched_;
    std::vector<LoopTimer*> timers_;
    bool quit_ = false;
};

}  // namespace ddns
