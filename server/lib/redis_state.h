#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/update_service.h"

struct redisContext;

namespace ddns::server {

// One connection to the Redis server that the instances share, taken in turns, dialled again
// after it failed. Every call throws StoreUnreachable when Redis does not answer.
class RedisConnection {
public:
    struct Reply {
        long long number = 0;
        std::optional<std::string> text;
    };

    RedisConnection(std::string host, int port, std::chrono::milliseconds timeout);
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    Reply Run(const std::vector<std::string>& arguments);

private:
    void Drop();

    const std::string host_;
    const int port_;
    const std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    redisContext* context_ = nullptr;
};

// The nonces and limit counters of `settings`, on Redis: every instance sees every nonce count
// and every event, so a limit holds across all of them exactly.
SharedStores RedisStores(const std::shared_ptr<RedisConnection>& redis,
                         const ServiceSettings& settings);

// "HOST:PORT"; nullopt when malformed.
std::optional<std::pair<std::string, int>> ParseRedisAddress(const std::string& text);

}  // namespace ddns::server
