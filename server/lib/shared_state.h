#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ddns::server {

using Clock = std::chrono::steady_clock;

// Raised when the store that several instances share cannot be reached: the service then asks
// the caller to try again later, and never falls back to memory of its own.
struct StoreUnreachable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The digest nonces handed out. Each use must carry a higher nonce count than the one before,
// so a captured request cannot be sent again.
class NonceBook {
public:
    enum class Verdict { Fresh, Stale, Unknown, Replayed };
    virtual ~NonceBook() = default;
    virtual std::string Issue(Clock::time_point now) = 0;
    // Accepts the nonce with its count (8 hex digits, as the client sent it) at most once.
    virtual Verdict Use(const std::string& nonce, const std::string& countHex,
                        Clock::time_point now) = 0;
};

// At most a rule's limit of events per key in a window that opens with the key's first event.
class Counter {
public:
    virtual ~Counter() = default;
    // Counts one event, or says how long until the key may have one again.
    virtual std::optional<std::chrono::seconds> Take(const std::string& key,
                                                     Clock::time_point now) = 0;
    // How long until the key may have an event, without counting one.
    virtual std::optional<std::chrono::seconds> Blocked(const std::string& key,
                                                        Clock::time_point now) = 0;
    // Counts one event without refusing it.
    virtual void Count(const std::string& key, Clock::time_point now) = 0;
};

// The nonce count of a digest login: 8 hex digits, not 0; nullopt for anything else.
std::optional<std::uint32_t> NonceCount(const std::string& countHex);

}  // namespace ddns::server
