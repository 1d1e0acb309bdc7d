// When to try again after a failure that a later attempt can mend.
#include "core/retry_schedule.h"

#include <algorithm>

namespace ddns {

std::optional<std::chrono::milliseconds> RetrySchedule::After(const CycleOutcome& outcome,
                                                              std::chrono::milliseconds untilTick) {
    if (!outcome.CallsForRetry()) {
        failures_ = 0;
        return std::nullopt;
    }
    // Past 2^20 minutes every interval's tick comes first; the cap keeps the shift defined.
    failures_ = std::min(failures_ + 1, 21);
    const std::chrono::milliseconds wait = kFirstWait * (1LL << (failures_ - 1));
    if (wait >= untilTick) {
        return std::nullopt;
    }
    return wait;
}

}  // namespace ddns
