// Limit counters of one instance alone, in its memory.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "lib/shared_state.h"

namespace ddns::server {

// At most `limit` events per key in a window that opens with the key's first event. At most
// `capacity` keys are kept: keys that callers make up cannot fill the memory.
class RateLimiter : public Counter {
public:
    struct Rule {
        int limit = 0;  // 0: no limit
        std::chrono::seconds window{0};
    };
    // "COUNT/SECONDS", such as "30/3600"; nullopt when malformed.
    static std::optional<Rule> ParseRule(const std::string& text);

    explicit RateLimiter(Rule rule, ClockSource clock = Clock::now, std::size_t capacity = 200000)
        : rule_(rule), clock_(std::move(clock)), capacity_(capacity) {}

    std::optional<std::chrono::seconds> Take(const std::string& key) override;
    std::optional<std::chrono::seconds> Blocked(const std::string& key) override;
    void Count(const std::string& key) override;

private:
    struct Window {
        Clock::time_point opened;
        int count = 0;
    };
    Window& Current(const std::string& key, Clock::time_point now);
    std::chrono::seconds Remaining(const Window& window, Clock::time_point now) const;

    const Rule rule_;
    const ClockSource clock_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
    Clock::time_point lastSweep_{};
};

}  // namespace ddns::server
