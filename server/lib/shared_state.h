// What the service's instances must agree on (nonces, limit counters, verified logins), as
// interfaces: kept in memory by one instance, or in Redis when several share them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ddns::server {

using Clock = std::chrono::steady_clock;
using ClockSource = std::function<Clock::time_point()>;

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
    virtual std::string Issue() = 0;
    // Accepts the nonce with its count (8 hex digits, as the client sent it) at most once.
    virtual Verdict Use(const std::string& nonce, const std::string& countHex) = 0;
};

// At most a rule's limit of events per key in a window that opens with the key's first event.
class Counter {
public:
    virtual ~Counter() = default;
    // Counts one event, or says how long until the key may have one again.
    virtual std::optional<std::chrono::seconds> Take(const std::string& key) = 0;
    // How long until the key may have an event, without counting one.
    virtual std::optional<std::chrono::seconds> Blocked(const std::string& key) = 0;
    // Counts one event without refusing it.
    virtual void Count(const std::string& key) = 0;
};

// Basic logins verified lately, for a short while. `key` is a keyed hash of the name and the
// password, never the password; `verifier` a hash of the verifier the password passed, so a
// changed password or a new token no longer matches what was kept.
class CredentialCache {
public:
    virtual ~CredentialCache() = default;
    virtual bool Holds(const std::string& key, const std::string& verifier) = 0;
    virtual void Keep(const std::string& key, const std::string& verifier) = 0;
};

// The stores of one service, in memory or shared.
struct SharedStores {
    std::unique_ptr<NonceBook> nonces;
    std::unique_ptr<Counter> updates;
    std::unique_ptr<Counter> loginFailures;   // per account name and source
    std::unique_ptr<Counter> sourceFailures;  // per source
    std::unique_ptr<CredentialCache> credentials;
};

// The nonce count of a digest login: 8 hex digits, not 0; nullopt for anything else.
std::optional<std::uint32_t> NonceCount(const std::string& countHex);

}  // namespace ddns::server
