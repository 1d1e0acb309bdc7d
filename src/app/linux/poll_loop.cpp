#include "app/linux/poll_loop.h"

#include <poll.h>

#include <algorithm>

namespace ddns {

void PollLoop::Dispatch(std::optional<std::chrono::milliseconds> wait) {
    const auto now = LoopClock::now();
    for (const LoopTimer* timer : timers_) {
        if (const auto left = timer->Left(now)) {
            wait = wait ? std::min(*wait, *left) : *left;
        }
    }
    std::vector<pollfd> fds;
    for (const Watched& w : watched_) {
        fds.push_back({w.fd, POLLIN, 0});
    }
    const int timeout = wait ? static_cast<int>(wait->count()) : -1;
    if (::poll(fds.data(), fds.size(), timeout) > 0) {
        for (std::size_t i = 0; i < fds.size() && !quit_; ++i) {
            if (fds[i].revents != 0) {
                watched_[i].ready();
            }
        }
    }
    for (LoopTimer* timer : timers_) {
        if (!quit_) {
            timer->FireIfDue(LoopClock::now());
        }
    }
}

}  // namespace ddns
