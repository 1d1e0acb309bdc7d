// The periodic timer of the cycles and its interval.
#pragma once

#include <chrono>

#include "core/clock.h"

namespace ddns {

// The platform's periodic timer: Start begins a new period from now, replacing any running one.
class TickSource {
public:
    virtual ~TickSource() = default;
    virtual void Start(std::chrono::milliseconds period) = 0;
    virtual void Stop() = 0;
};

// `Timer1`: a periodic timer whose interval can be set before it runs. Setting the interval it
// already has leaves the countdown alone; a different one restarts a running timer, so the next
// tick comes one full new interval later.
class IntervalTimer {
public:
    explicit IntervalTimer(TickSource& source, const MonotonicClock& clock = SteadyClock())
        : source_(source), clock_(clock) {}

    void SetInterval(std::chrono::milliseconds interval);
    void SetEnabled(bool enabled);
    std::chrono::milliseconds Interval() const { return interval_; }
    bool Enabled() const { return enabled_; }
    // How long until the next tick; a full interval while the timer does not run.
    std::chrono::milliseconds UntilTick() const;

private:
    void Restart();

    TickSource& source_;
    const MonotonicClock& clock_;
    std::chrono::milliseconds interval_{1000};
    bool enabled_ = false;
    MonotonicClock::TimePoint startedAt_{};
};

}  // namespace ddns
