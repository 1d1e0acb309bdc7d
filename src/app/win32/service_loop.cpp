// The Windows engine's message loop: the pipe's event, timers and address news.
#include "service_loop.h"

#include <algorithm>

namespace ddns {

// Waits once for a watched handle, a window message or the wait limit, serves what woke it, then
// ticks the due timers. Run repeats this until quit_ is set, while ProcessMessages passes a zero
// wait.
void ServiceLoop::Dispatch(std::optional<std::chrono::milliseconds> wait) {
    wait = WaitBeforeTicks(timers_, wait);
    std::vector<HANDLE> handles;
    // Same order as watched_, so the wait's index also picks the callback.
    for (const Watched& w : watched_) {
        handles.push_back(w.handle);
    }
    const DWORD count = static_cast<DWORD>(handles.size());
    const DWORD timeout = wait ? static_cast<DWORD>(wait->count()) : INFINITE;
    const DWORD got = MsgWaitForMultipleObjects(count, handles.data(), FALSE, timeout, QS_ALLINPUT);
    if (got < WAIT_OBJECT_0 + count) {
        watched_[got - WAIT_OBJECT_0].ready();
    } else if (got == WAIT_OBJECT_0 + count) {
        MSG msg;
        while (!quit_ && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
    }
    TickDueTimers(timers_, quit_);
}

}  // namespace ddns
