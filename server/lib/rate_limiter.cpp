// Limit counters of one instance alone, in its memory.
#include "lib/rate_limiter.h"

#include <charconv>

namespace ddns::server {

// Both halves must be digits through to their ends: "30/3600" gives 30 events in 3600 seconds,
// while "30/", "/60" and "30/60s" give nullopt.
std::optional<RateLimiter::Rule> RateLimiter::ParseRule(const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    Rule rule;
    long long seconds = 0;
    const char* end = text.data() + text.size();
    const auto limit = std::from_chars(text.data(), text.data() + slash, rule.limit);
    const auto window = std::from_chars(text.data() + slash + 1, end, seconds);
    // Each parse must stop exactly at its end, or trailing characters would pass unseen. "0/60" is
    // accepted and means no limit, but a window of 0 seconds is refused.
    if (slash == 0 || limit.ec != std::errc{} || limit.ptr != text.data() + slash ||
        window.ec != std::errc{} || window.ptr != end || rule.limit < 0 || seconds <= 0)
        return std::nullopt;
    rule.window = std::chrono::seconds(seconds);
    return rule;
}

// The caller holds `mutex_` for as long as it uses the returned reference, since another call may
// erase or reopen the window.
RateLimiter::Window& RateLimiter::Current(const std::string& key, Clock::time_point now) {
    // Closed windows go now and then, so keys that stop coming hold no memory.
    auto sweep = [&] {
        std::erase_if(windows_,
                      [&](const auto& item) { return now - item.second.opened >= rule_.window; });
        lastSweep_ = now;
    };
    if (now - lastSweep_ >= rule_.window)
        sweep();
    if (windows_.size() >= capacity_ && !windows_.contains(key)) {
        // At capacity, a full scan runs at most once a second, so a stream of new keys does not
        // pay for one on each call.
        if (now - lastSweep_ >= std::chrono::seconds(1))
            sweep();
        // Still full of open windows: one of them makes room, the oldest of a small sample.
        if (windows_.size() >= capacity_) {
            auto oldest = windows_.begin();
            auto it = oldest;
            for (int i = 0; i < 8 && it != windows_.end(); ++i, ++it) {
                if (it->second.opened < oldest->second.opened)
                    oldest = it;
            }
            windows_.erase(oldest);
        }
    }
    Window& window = windows_[key];
    // A count of 0 means the entry is new or was only looked at by Blocked, so its window opens
    // now, with what may be its first event.
    if (window.count == 0 || now - window.opened >= rule_.window) {
        window = Window{now, 0};
    }
    return window;
}

// Callers pass a window that Current just returned. With 60 s opened 12.5 s ago, 47.5 s are left
// and the answer is 48.
std::chrono::seconds RateLimiter::Remaining(const Window& window, Clock::time_point now) const {
    const auto left = window.opened + rule_.window - now;
    // Rounded up, so "try again in N s" is never too early.
    return std::chrono::ceil<std::chrono::seconds>(left);
}

std::optional<std::chrono::seconds> RateLimiter::Blocked(const std::string& key) {
    if (rule_.limit == 0)
        return std::nullopt;
    const Clock::time_point now = clock_();
    std::lock_guard lock(mutex_);
    const Window& window = Current(key, now);
    if (window.count >= rule_.limit)
        return Remaining(window, now);
    return std::nullopt;
}

void RateLimiter::Count(const std::string& key) {
    if (rule_.limit == 0)
        return;
    const Clock::time_point now = clock_();
    std::lock_guard lock(mutex_);
    ++Current(key, now).count;
}

// The check and the increment share one lock, so two threads cannot both take the last place. With
// a limit of 3, the fourth call gets the wait and is not counted.
std::optional<std::chrono::seconds> RateLimiter::Take(const std::string& key) {
    if (rule_.limit == 0)
        return std::nullopt;
    const Clock::time_point now = clock_();
    std::lock_guard lock(mutex_);
    Window& window = Current(key, now);
    if (window.count >= rule_.limit)
        return Remaining(window, now);
    ++window.count;
    return std::nullopt;
}

}  // namespace ddns::server
