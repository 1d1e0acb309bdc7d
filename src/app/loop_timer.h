// Timers of a loop without a window, which the loop asks when they are due.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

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

// How long a loop may wait for its other work: at most `wait` (nullopt: for ever) and never past
// a timer's tick.
inline std::optional<std::chrono::milliseconds> WaitBeforeTicks(
    const std::vector<LoopTimer*>& timers, std::optional<std::chrono::milliseconds> wait) {
    const auto now = LoopClock::now();
    for (const LoopTimer* timer : timers) {
        if (const auto left = timer->Left(now)) {
            wait = wait ? std::min(*wait, *left) : *left;
        }
    }
    return wait;
}

// Ticks the timers that are due, until `quit` says the loop ends.
inline void TickDueTimers(const std::vector<LoopTimer*>& timers, const bool& quit) {
    for (LoopTimer* timer : timers) {
        if (!quit) {
            timer->FireIfDue(LoopClock::now());
        }
    }
}

}  // namespace ddns
