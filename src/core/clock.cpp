#include "core/clock.h"

namespace ddns {
namespace {

class Steady : public MonotonicClock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const MonotonicClock& SteadyClock() {
    static const Steady clock;
    return clock;
}

}  // namespace ddns
