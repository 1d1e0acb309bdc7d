// When to try again after a failure that a later attempt can mend.
#pragma once

#include <chrono>
#include <optional>

#include "core/cycle_outcome.h"

namespace ddns {

// When to try again after a failure that a later attempt can mend: 1 minute after the first,
// then 2, 4, 8 … minutes, but never when the regular tick comes as soon; a success, or a
// refusal that must not be repeated, starts the count again.
class RetrySchedule {
public:
    static constexpr std::chrono::minutes kFirstWait{1};

    // The wait before the next attempt, given the time until the regular tick; nullopt when
    // no attempt is due before it.
    std::optional<std::chrono::milliseconds> After(const CycleOutcome& outcome,
                                                   std::chrono::milliseconds untilTick);

private:
    int failures_ = 0;
};

}  // namespace ddns
