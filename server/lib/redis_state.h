// The stores several instances share, on one Redis server.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/service_types.h"
#include "lib/shared_state.h"

struct redisContext;

namespace ddns::server {

// Connections to Redis, one for each thread that needs one at the same moment, dialled again
// after they fail. A call that gets no answer within `deadline` throws StoreUnreachable; so
// does every call for a moment after, at once, so a Redis that stops answering costs each
// request a short wait at most.
class RedisPool {
public:
    struct Reply {
        long long number = 0;
        std::optional<std::string> text;
    };
    // A Lua script, called by its SHA-1 and loaded when Redis does not know it yet.
    struct Script {
        explicit Script(std::string text);
        const std::string text;
        const std::string sha1;
    };

    RedisPool(std::string host, int port, std::chrono::milliseconds deadline);
    ~RedisPool();
    RedisPool(const RedisPool&) = delete;
    RedisPool& operator=(const RedisPool&) = delete;

    Reply Run(const std::vector<std::string>& arguments);
    Reply Eval(const Script& script, const std::vector<std::string>& keysAndArguments,
               int keys = 1);
    // Why Redis cannot serve now; nothing when it answers.
    std::optional<std::string> Problem();

private:
    struct Link;
    // A kept connection, or a new one (`fresh`); null when Redis cannot be reached.
    std::unique_ptr<Link> Lease(bool& fresh);
    void Return(std::unique_ptr<Link> link);
    Reply Call(const std::vector<std::string>& arguments, bool& unknownScript);

    const std::string host_;
    const int port_;
    const std::chrono::milliseconds deadline_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Link>> idle_;
    std::atomic<Clock::rep> quietUntil_{0};  // calls fail at once until then
};

// The nonces, limit counters and verified logins of `settings`, on Redis: every instance sees
// every nonce count and every event, so a limit holds across all of them exactly.
SharedStores RedisStores(const std::shared_ptr<RedisPool>& redis, const ServiceSettings& settings);

// "HOST:PORT"; nullopt when malformed.
std::optional<std::pair<std::string, int>> ParseRedisAddress(const std::string& text);

}  // namespace ddns::server
