// The periodic timer of the cycles and its interval.
#include "core/interval_timer.h"

namespace ddns {

// Both ways into a running timer end here, so the recorded start and the source's period begin
// together and UntilTick can count from the start.
void IntervalTimer::Restart() {
    startedAt_ = clock_.Now();
    source_.Start(interval_);
}

void IntervalTimer::SetInterval(std::chrono::milliseconds interval) {
    if (interval == interval_) {
        return;
    }
    interval_ = interval;
    if (enabled_) {
        Restart();
    }
}

void IntervalTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (enabled_) {
        Restart();
    } else {
        source_.Stop();
    }
}

std::chrono::milliseconds IntervalTimer::UntilTick() const {
    if (!enabled_) {
        return interval_;
    }
    const auto ran =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now() - startedAt_);
    // The start is not moved at each tick, so the remainder drops whole periods: 150 s into a 60 s
    // interval leaves 30 s. Exactly on a tick it gives a full interval, not zero.
    return interval_ - ran % interval_;
}

}  // namespace ddns
