// Tells that the machine woke from sleep, from the boot-time clock.
#pragma once

#include <chrono>

namespace ddns {

// Tells that the machine woke from sleep. The boot-time clock counts the sleep and the
// monotonic one does not, so the gap between them grows by the time slept; a timer on the
// boot-time clock whose time passed during the sleep fires as the machine wakes, so the
// program looks then, and otherwise once a minute.
class SleepWatch {
public:
    static constexpr std::chrono::seconds kLeast{5};  // shorter pauses are not worth a check

    SleepWatch();
    ~SleepWatch();
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;

    // Readable when it is time to look; -1 when the system has no such timer.
    int Descriptor() const { return fd_; }
    // Takes the timer's expiry; answers whether the machine slept at least kLeast since the
    // last look.
    bool Woke();

private:
    static std::chrono::nanoseconds Gap();

    int fd_ = -1;
    std::chrono::nanoseconds gap_;
};

}  // namespace ddns
