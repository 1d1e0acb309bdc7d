// The digest nonces of one instance alone, in its memory.
#include "lib/nonce_store.h"

#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>
#include <vector>

namespace ddns::server {

// Each byte becomes two characters, high half first, so 0xAF gives "af" and the 16 bytes Issue
// asks for give 32.
std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1) {
        throw std::runtime_error("no random bytes from OpenSSL");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : buffer) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

// Takes exactly eight hex digits, which always fit 32 bits: "0000000a" gives 10. Zero is refused,
// as lastCount starts there.
std::optional<std::uint32_t> NonceCount(const std::string& countHex) {
    std::uint32_t count = 0;
    const auto [end, error] =
        std::from_chars(countHex.data(), countHex.data() + countHex.size(), count, 16);
    if (countHex.size() != 8 || error != std::errc{} || end != countHex.data() + countHex.size() ||
        count == 0) {
        return std::nullopt;
    }
    return count;
}

NonceStore::NonceStore(std::chrono::seconds lifetime, std::size_t capacity, ClockSource clock)
    : lifetime_(lifetime), capacity_(capacity), clock_(std::move(clock)) {}

// Call with mutex_ held. Drops from the front until the oldest entry is live and there is room for
// one more: with capacity 3 and three live nonces, one goes, and Issue brings it back to 3.
void NonceStore::DropExpired(Clock::time_point now) {
    while (!order_.empty()) {
        auto it = entries_.find(order_.front());
        if (it != entries_.end() && now - it->second.issued < lifetime_ &&
            entries_.size() < capacity_) {
            break;
        }
        if (it != entries_.end())
            entries_.erase(it);
        order_.pop_front();
    }
}

std::string NonceStore::Issue() {
    const Clock::time_point now = clock_();
    std::string nonce = RandomHex(16);
    std::lock_guard lock(mutex_);
    DropExpired(now);
    entries_[nonce] = Entry{now, 0};
    order_.push_back(nonce);
    return nonce;
}

// A malformed count is Replayed even for an unknown nonce, before the lock is taken. Counts may
// skip: after 1, 5 is Fresh, and then 3 is Replayed.
NonceStore::Verdict NonceStore::Use(const std::string& nonce, const std::string& countHex) {
    const Clock::time_point now = clock_();
    const std::optional<std::uint32_t> count = NonceCount(countHex);
    if (!count) {
        return Verdict::Replayed;
    }
    std::lock_guard lock(mutex_);
    auto it = entries_.find(nonce);
    if (it == entries_.end()) {
        return Verdict::Unknown;
    }
    // The expired entry stays for DropExpired to remove.
    if (now - it->second.issued >= lifetime_) {
        return Verdict::Stale;
    }
    if (*count <= it->second.lastCount) {
        return Verdict::Replayed;
    }
    // Compared and stored under one lock, so two requests with the same count cannot both be
    // Fresh.
    it->second.lastCount = *count;
    return Verdict::Fresh;
}

}  // namespace ddns::server
