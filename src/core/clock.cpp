// The clocks the cycle reads: monotonic for waits, the wall's for what the user is shown.
#include "core/clock.h"

namespace ddns {
namespace {

class Steady : public MonotonicClock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

class System : public WallClock {
public:
    std::chrono::system_clock::time_point Now() const override {
        return std::chrono::system_clock::now();
    }
};

}  // namespace

const MonotonicClock& SteadyClock() {
    static const Steady clock;
    return clock;
}

const WallClock& SystemWallClock() {
    static const System clock;
    return clock;
}

}  // namespace ddns
