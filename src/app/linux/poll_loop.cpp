// A message loop without a window: readable descriptors and timers.
#include "app/linux/poll_loop.h"

#include <poll.h>

#include <algorithm>

namespace ddns {

// One pass of the loop: poll the descriptors for at most the wait the timers allow, call the
// handlers of the ready ones, then tick the due timers.
void PollLoop::Dispatch(std::optional<std::chrono::milliseconds> wait) {
    wait = WaitBeforeTicks(timers_, wait);
    std::vector<pollfd> fds;
    for (const Watched& w : watched_) {
        fds.push_back({w.fd(), POLLIN, 0});
    }
    const int timeout = wait ? static_cast<int>(wait->count()) : -1;
    if (::poll(fds.data(), fds.size(), timeout) > 0) {
        // Entry i of `fds` belongs to `watched_[i]`; a handler that quits keeps the later ones
        // from running.
        for (std::size_t i = 0; i < fds.size() && !quit_; ++i) {
            if (fds[i].revents != 0) {
                watched_[i].ready();
            }
        }
    }
    TickDueTimers(timers_, quit_);
}

}  // namespace ddns
