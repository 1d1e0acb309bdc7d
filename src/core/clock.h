// The clocks the cycle reads: monotonic for waits, the wall's for what the user is shown.
#pragma once

#include <chrono>

namespace ddns {

// The time that the runner's and the HTTP client's bounds are measured in: the machine's
// monotonic clock, or a test's, so a bound can be tested without waiting for it.
class MonotonicClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~MonotonicClock() = default;
    virtual TimePoint Now() const = 0;
};

// The machine's monotonic clock.
const MonotonicClock& SteadyClock();

// The time of day that a cycle's outcome is stamped with: the system's, or a test's.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::chrono::system_clock::time_point Now() const = 0;
};

const WallClock& SystemWallClock();

}  // namespace ddns
