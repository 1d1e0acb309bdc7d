// A message loop without a window: readable descriptors and timers.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "app/loop_timer.h"
#include "core/process.h"

namespace ddns {

// A message loop without a window: descriptors that ask for work when readable, and timers.
// Waits of the cycles (for a child, for the network) let it handle what is waiting.
class PollLoop : public MessagePump {
public:
    void Watch(int fd, std::function<void()> ready) {
        if (fd >= 0) {
            Watch([fd] { return fd; }, std::move(ready));
        }
    }
    // A descriptor that may change from one wait to the next; none is watched while it is -1.
    void Watch(std::function<int()> fd, std::function<void()> ready) {
        watched_.push_back({std::move(fd), std::move(ready)});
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
        std::function<int()> fd;
        std::function<void()> ready;
    };

    // Handles what is ready, after waiting at most `wait` (nullopt: until the next timer).
    void Dispatch(std::optional<std::chrono::milliseconds> wait);

    std::vector<Watched> watched_;
    std::vector<LoopTimer*> timers_;
    bool quit_ = false;
};

}  // namespace ddns
