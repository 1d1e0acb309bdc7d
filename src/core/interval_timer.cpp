#include "core/interval_timer.h"

namespace ddns {

void IntervalTimer::SetInterval(std::chrono::milliseconds interval) {
    if (interval == interval_) {
        return;
    }
    interval_ = interval;
    if (enabled_) {
        source_.Start(interval_);
    }
}

void IntervalTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (enabled_) {
        source_.Start(interval_);
    } else {
        source_.Stop();
    }
}

}  // namespace ddns
