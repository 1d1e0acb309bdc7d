// Tells that the machine woke from sleep, from the boot-time clock.
#include "platform/posix/sleep_watch.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace ddns {

// Notices a sleep by how far the boot-time clock has pulled ahead of the monotonic one: the
// constructor notes the first gap and arms a repeating 60-second timer, and Woke() compares and
// stores the new gap, so one sleep is reported once.
SleepWatch::SleepWatch() : gap_(Gap()) {
    fd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    const itimerspec minute{{60, 0}, {60, 0}};
    if (fd_ >= 0 && ::timerfd_settime(fd_, 0, &minute, nullptr) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

SleepWatch::~SleepWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::chrono::nanoseconds SleepWatch::Gap() {
    auto read = [](clockid_t id) {
        timespec t{};
        ::clock_gettime(id, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    return read(CLOCK_BOOTTIME) - read(CLOCK_MONOTONIC);
}

bool SleepWatch::Woke() {
    std::uint64_t expiries = 0;
    // Only empties the timer so that the descriptor stops being readable; the answer comes from
    // the clocks.
    [[maybe_unused]] const ssize_t n = ::read(fd_, &expiries, sizeof expiries);
    const auto gap = Gap();
    const bool slept = gap - gap_ >= kLeast;
    gap_ = gap;
    return slept;
}

}  // namespace ddns
