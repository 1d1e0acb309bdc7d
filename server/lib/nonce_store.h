// The digest nonces of one instance alone, in its memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "lib/shared_state.h"

namespace ddns::server {

// The digest nonces this service handed out. A nonce lives for `lifetime`; each use must carry
// a higher nonce count than the one before, so a captured request cannot be sent again. At most
// `capacity` nonces are kept: a flood of challenges pushes out the oldest, never grows memory.
class NonceStore : public NonceBook {
public:
    NonceStore(std::chrono::seconds lifetime, std::size_t capacity, ClockSource clock = Clock::now);

    std::string Issue() override;
    Verdict Use(const std::string& nonce, const std::string& countHex) override;

private:
    struct Entry {
        Clock::time_point issued;
        std::uint32_t lastCount = 0;
    };
    void DropExpired(Clock::time_point now);

    const std::chrono::seconds lifetime_;
    const std::size_t capacity_;
    const ClockSource clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::deque<std::string> order_;  // oldest first
};

// Random bytes as lower-case hex.
std::string RandomHex(std::size_t bytes);

}  // namespace ddns::server
