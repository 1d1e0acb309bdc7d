#include "lib/redis_state.h"

#include <hiredis/hiredis.h>

#include <charconv>

#include "lib/nonce_store.h"

namespace ddns::server {
namespace {

constexpr const char* kUnreachable = "the service cannot reach its shared store";

// A nonce's last count moves up only; an expired or unknown nonce is -1.
constexpr const char* kUseNonce = R"(
local last = redis.call('GET', KEYS[1])
if not last then return -1 end
if tonumber(ARGV[1]) <= tonumber(last) then return 0 end
redis.call('SET', KEYS[1], ARGV[1], 'KEEPTTL')
return 1)";

// The window opens with the key's first event. Blocked: minus the milliseconds left.
constexpr const char* kTake = R"(
local count = tonumber(redis.call('GET', KEYS[1]) or '0')
if count >= tonumber(ARGV[1]) then return -math.max(redis.call('PTTL', KEYS[1]), 1) end
count = redis.call('INCR', KEYS[1])
if count == 1 then redis.call('PEXPIRE', KEYS[1], ARGV[2]) end
return count)";
constexpr const char* kBlocked = R"(
local count = tonumber(redis.call('GET', KEYS[1]) or '0')
if count >= tonumber(ARGV[1]) then return -math.max(redis.call('PTTL', KEYS[1]), 1) end
return count)";
constexpr const char* kCount = R"(
local count = redis.call('INCR', KEYS[1])
if count == 1 then redis.call('PEXPIRE', KEYS[1], ARGV[2]) end
return count)";

class RedisNonces : public NonceBook {
public:
    RedisNonces(std::shared_ptr<RedisConnection> redis, std::chrono::seconds lifetime)
        : redis_(std::move(redis)), lifetime_(lifetime) {}

    std::string Issue(Clock::time_point) override {
        std::string nonce = RandomHex(16);
        redis_->Run({"SET", Key(nonce), "0", "EX", std::to_string(lifetime_.count()), "NX"});
        return nonce;
    }
    Verdict Use(const std::string& nonce, const std::string& countHex, Clock::time_point) override {
        const std::optional<std::uint32_t> count = NonceCount(countHex);
        if (!count)
            return Verdict::Replayed;
        switch (redis_->Run({"EVAL", kUseNonce, "1", Key(nonce), std::to_string(*count)}).number) {
            case 1:
                return Verdict::Fresh;
            case 0:
                return Verdict::Replayed;
            default:
                return Verdict::Unknown;
        }
    }

private:
    static std::string Key(const std::string& nonce) { return "ddns:nonce:" + nonce; }

    std::shared_ptr<RedisConnection> redis_;
    const std::chrono::seconds lifetime_;
};

class RedisCounter : public Counter {
public:
    RedisCounter(std::shared_ptr<RedisConnection> redis, std::string space, RateLimiter::Rule rule)
        : redis_(std::move(redis)), space_(std::move(space)), rule_(rule) {}

    std::optional<std::chrono::seconds> Take(const std::string& key, Clock::time_point) override {
        return Wait(Eval(kTake, key));
    }
    std::optional<std::chrono::seconds> Blocked(const std::string& key,
                                                Clock::time_point) override {
        return Wait(Eval(kBlocked, key));
    }
    void Count(const std::string& key, Clock::time_point) override { Eval(kCount, key); }

private:
    long long Eval(const char* script, const std::string& key) {
        if (rule_.limit == 0)
            return 0;  // no limit
        const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(rule_.window);
        return redis_
            ->Run({"EVAL", script, "1", "ddns:" + space_ + ":" + key, std::to_string(rule_.limit),
                   std::to_string(window.count())})
            .number;
    }
    // Rounded up, so "try again in N s" is never too early.
    static std::optional<std::chrono::seconds> Wait(long long result) {
        if (result >= 0)
            return std::nullopt;
        return std::chrono::seconds((-result + 999) / 1000);
    }

    std::shared_ptr<RedisConnection> redis_;
    const std::string space_;
    const RateLimiter::Rule rule_;
};

}  // namespace

RedisConnection::RedisConnection(std::string host, int port, std::chrono::milliseconds timeout)
    : host_(std::move(host)), port_(port), timeout_(timeout) {}

RedisConnection::~RedisConnection() {
    Drop();
}

void RedisConnection::Drop() {
    if (context_)
        redisFree(context_);
    context_ = nullptr;
}

RedisConnection::Reply RedisConnection::Run(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.data());
        lengths.push_back(argument.size());
    }
    std::lock_guard lock(mutex_);
    const timeval timeout{static_cast<time_t>(timeout_.count() / 1000),
                          static_cast<suseconds_t>(timeout_.count() % 1000 * 1000)};
    redisReply* reply = nullptr;
    // A connection kept from before may have died with a Redis that has come back since: it
    // is dialled again once.
    for (int attempt = 0; attempt < 2 && !reply; ++attempt) {
        const bool fresh = !context_;
        if (fresh) {
            context_ = redisConnectWithTimeout(host_.c_str(), port_, timeout);
            if (!context_ || context_->err || redisSetTimeout(context_, timeout) != REDIS_OK) {
                Drop();
                throw StoreUnreachable(kUnreachable);
            }
        }
        reply = static_cast<redisReply*>(
            redisCommandArgv(context_, static_cast<int>(argv.size()), argv.data(), lengths.data()));
        if (!reply) {
            Drop();
            if (fresh)
                break;
        }
    }
    if (!reply)
        throw StoreUnreachable(kUnreachable);
    Reply out;
    const bool failed = reply->type == REDIS_REPLY_ERROR;
    if (reply->type == REDIS_REPLY_INTEGER)
        out.number = reply->integer;
    else if (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS)
        out.text = std::string(reply->str, reply->len);
    freeReplyObject(reply);
    if (failed)
        throw StoreUnreachable("the service's shared store refused a command");
    return out;
}

SharedStores RedisStores(const std::shared_ptr<RedisConnection>& redis,
                         const ServiceSettings& settings) {
    SharedStores stores;
    stores.nonces = std::make_unique<RedisNonces>(redis, settings.nonceLifetime);
    stores.updates = std::make_unique<RedisCounter>(redis, "updates", settings.updates);
    stores.loginFailures =
        std::make_unique<RedisCounter>(redis, "login-failures", settings.loginFailures);
    stores.sourceFailures =
        std::make_unique<RedisCounter>(redis, "source-failures", settings.sourceFailures);
    return stores;
}

std::optional<std::pair<std::string, int>> ParseRedisAddress(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    int port = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + colon + 1, end, port);
    if (error != std::errc{} || stop != end || port < 1 || port > 65535)
        return std::nullopt;
    return std::pair{text.substr(0, colon), port};
}

}  // namespace ddns::server
