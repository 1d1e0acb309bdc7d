// The stores of one instance alone, in its memory.
#include "lib/memory_stores.h"

#include <list>
#include <mutex>
#include <unordered_map>

#include "lib/nonce_store.h"
#include "lib/rate_limiter.h"

namespace ddns::server {
namespace {

// At most `capacity` logins, each for `lifetime`; when full, the oldest goes first.
class MemoryCredentials : public CredentialCache {
public:
    MemoryCredentials(std::chrono::seconds lifetime, std::size_t capacity, ClockSource clock)
        : lifetime_(lifetime), capacity_(capacity), clock_(std::move(clock)) {}

    // A login that keeps coming stays held: each match starts its lifetime again.
    bool Holds(const std::string& key, const std::string& verifier) override {
        const Clock::time_point now = clock_();
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(key);
        if (it == entries_.end() || it->second.verifier != verifier || now >= it->second.until)
            return false;
        it->second.until = now + lifetime_;
        order_.splice(order_.end(), order_, it->second.at);
        return true;
    }

    void Keep(const std::string& key, const std::string& verifier) override {
        if (capacity_ == 0 || lifetime_.count() == 0)
            return;
        const Clock::time_point now = clock_();
        std::lock_guard lock(mutex_);
        // Entries are kept in the order they expire, so the oldest are the first to go.
        while (!order_.empty() &&
               (entries_.size() >= capacity_ || entries_.at(order_.front()).until <= now)) {
            entries_.erase(order_.front());
            order_.pop_front();
        }
        if (const auto it = entries_.find(key); it != entries_.end()) {
            order_.erase(it->second.at);
            entries_.erase(it);
        }
        order_.push_back(key);
        entries_.emplace(key, Entry{verifier, now + lifetime_, std::prev(order_.end())});
    }

private:
    struct Entry {
        std::string verifier;
        Clock::time_point until;
        std::list<std::string>::iterator at;
    };

    const std::chrono::seconds lifetime_;
    const std::size_t capacity_;
    const ClockSource clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> order_;  // oldest first
};

}  // namespace

SharedStores MemoryStores(const ServiceSettings& settings, ClockSource clock) {
    SharedStores stores;
    stores.nonces =
        std::make_unique<NonceStore>(settings.nonceLifetime, settings.nonceCapacity, clock);
    stores.updates = std::make_unique<RateLimiter>(settings.updates, clock);
    stores.loginFailures = std::make_unique<RateLimiter>(settings.loginFailures, clock);
    stores.sourceFailures = std::make_unique<RateLimiter>(settings.sourceFailures, clock);
    stores.credentials = std::make_unique<MemoryCredentials>(settings.credentialLifetime,
                                                             settings.credentialCapacity, clock);
    return stores;
}

}  // namespace ddns::server
