#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "core/interval_timer.h"

namespace ddns {

using LoopClock = std::chrono::steady_clock;

// A periodic timer of a loop without a window, which asks it when it is due; a tick may start
// it again with another period.
class LoopTimer : public TickSource {
public:
    explicit LoopTimer(std::function<void()> fire) : fire_(std::move(fire)) {}
    void Start(std::chrono::milliseconds period) override {
        period_ = period;
        due_ = LoopClock::now() + period;
    }
    void Stop() override { due_.reset(); }

    // When the loop waits no longer than until the next tick.
    std::optional<std::chrono::milliseconds> Left(LoopClock::time_point now) const {
        if (!due_)
            return std::nullopt;
        return std::chrono::ceil<std::chrono::milliseconds>(
            std::max(LoopClock::duration::zero(), *due_ - now));
    }
    // Ticks once when due; ticks missed meanwhile are not made up.
    void FireIfDue(LoopClock::time_point now) {
        if (!due_ || now < *due_) {
            return;
        }
        due_ = now + period_;
        fire_();
    }

private:
    std::function<void()> fire_;
    std::chrono::milliseconds period_{0};
    std::optional<LoopClock::time_point> due_;
};

}  // namespace ddns
