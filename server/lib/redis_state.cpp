// The stores several instances share, on one Redis server.
#include "lib/redis_state.h"

#include <hiredis/hiredis.h>
#include <openssl/evp.h>

#include <charconv>

#include "lib/nonce_store.h"

namespace ddns::server {
namespace {

constexpr const char* kUnreachable = "the service cannot reach its shared store";
// After a call that waited its whole deadline in vain, how long calls fail at once before one
// tries again. A Redis that is gone refuses at once and needs no pause.
constexpr auto kQuiet = std::chrono::seconds(1);

// A nonce's last count moves up only; an expired or unknown nonce is -1.
const RedisPool::Script kUseNonce(R"(
local last = redis.call('GET', KEYS[1])
if not last then return -1 end
if tonumber(ARGV[1]) <= tonumber(last) then return 0 end
redis.call('SET', KEYS[1], ARGV[1], 'KEEPTTL')
return 1)");

// The window opens with the key's first event. Blocked: minus the milliseconds left.
const RedisPool::Script kTake(R"(
local count = tonumber(redis.call('GET', KEYS[1]) or '0')
if count >= tonumber(ARGV[1]) then return -math.max(redis.call('PTTL', KEYS[1]), 1) end
count = redis.call('INCR', KEYS[1])
if count == 1 then redis.call('PEXPIRE', KEYS[1], ARGV[2]) end
return count)");
// Makes the same test as kTake but counts nothing. The floor of 1 keeps the reply negative even
// when less than a millisecond is left, so that Wait still reads it as blocked.
const RedisPool::Script kBlocked(R"(
local count = tonumber(redis.call('GET', KEYS[1]) or '0')
if count >= tonumber(ARGV[1]) then return -math.max(redis.call('PTTL', KEYS[1]), 1) end
return count)");
// Counts without looking at the limit. The expiry is set by the first event alone, so later ones
// do not push the window's end back.
const RedisPool::Script kCount(R"(
local count = redis.call('INCR', KEYS[1])
if count == 1 then redis.call('PEXPIRE', KEYS[1], ARGV[2]) end
return count)");

// Each nonce is a Redis key holding the last count used, and it expires a fixed time after Issue:
// kUseNonce keeps the remaining lifetime when it writes a new count.
class RedisNonces : public NonceBook {
public:
    RedisNonces(std::shared_ptr<RedisPool> redis, std::chrono::seconds lifetime)
        : redis_(std::move(redis)), lifetime_(lifetime) {}

    std::string Issue() override {
        std::string nonce = RandomHex(16);
        // The stored count starts at 0, so the first count Use accepts is 1 or more. NX keeps an
        // existing nonce from having its count set back.
        redis_->Run({"SET", Key(nonce), "0", "EX", std::to_string(lifetime_.count()), "NX"});
        return nonce;
    }
    // The script compares and stores in one atomic step, so two instances cannot both accept the
    // same count. After Issue, count 1 is Fresh, 1 again is Replayed, and 5 is Fresh. A count that
    // does not parse is Replayed without asking Redis.
    Verdict Use(const std::string& nonce, const std::string& countHex) override {
        const std::optional<std::uint32_t> count = NonceCount(countHex);
        if (!count)
            return Verdict::Replayed;
        switch (redis_->Eval(kUseNonce, {Key(nonce), std::to_string(*count)}).number) {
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

    std::shared_ptr<RedisPool> redis_;
    const std::chrono::seconds lifetime_;
};

// Limits events as the in-memory RateLimiter does, but the count and the window's end live in
// Redis, whose key expiry closes the window. `space_` keeps counters with different rules apart
// when they are given the same key.
class RedisCounter : public Counter {
public:
    RedisCounter(std::shared_ptr<RedisPool> redis, std::string space, RateLimiter::Rule rule)
        : redis_(std::move(redis)), space_(std::move(space)), rule_(rule) {}

    std::optional<std::chrono::seconds> Take(const std::string& key) override {
        return Wait(Eval(kTake, key));
    }
    std::optional<std::chrono::seconds> Blocked(const std::string& key) override {
        return Wait(Eval(kBlocked, key));
    }
    void Count(const std::string& key) override { Eval(kCount, key); }

private:
    // Every script gets the same key, limit and window, whether it uses them all or not. In the
    // space "updates", key "alice" with the rule 30/3600 becomes "ddns:updates:alice", "30",
    // "3600000". Without a limit Redis is not asked, and the 0 reads as not blocked.
    long long Eval(const RedisPool::Script& script, const std::string& key) {
        if (rule_.limit == 0)
            return 0;  // no limit
        const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(rule_.window);
        return redis_
            ->Eval(script, {"ddns:" + space_ + ":" + key, std::to_string(rule_.limit),
                            std::to_string(window.count())})
            .number;
    }
    // Rounded up, so "try again in N s" is never too early.
    static std::optional<std::chrono::seconds> Wait(long long result) {
        if (result >= 0)
            return std::nullopt;
        // The scripts answer minus the milliseconds left: -1500 gives 2 s, -2000 gives 2 s and -1
        // gives 1 s.
        return std::chrono::seconds((-result + 999) / 1000);
    }

    std::shared_ptr<RedisPool> redis_;
    const std::string space_;
    const RateLimiter::Rule rule_;
};

// Remembers a verifier under each login key for `lifetime_`. A lifetime of 0 turns the cache off:
// nothing is held or kept, and Redis, which refuses an expiry of 0, is not called.
class RedisCredentials : public CredentialCache {
public:
    RedisCredentials(std::shared_ptr<RedisPool> redis, std::chrono::seconds lifetime)
        : redis_(std::move(redis)), lifetime_(lifetime) {}

    // A login that keeps coming stays held: each look starts its lifetime again.
    bool Holds(const std::string& key, const std::string& verifier) override {
        // A missing key leaves `text` without a value, which equals no verifier, not even an empty
        // one.
        return lifetime_.count() > 0 &&
               redis_->Run({"GETEX", Key(key), "EX", std::to_string(lifetime_.count())}).text ==
                   verifier;
    }
    void Keep(const std::string& key, const std::string& verifier) override {
        if (lifetime_.count() > 0)
            redis_->Run({"SET", Key(key), verifier, "EX", std::to_string(lifetime_.count())});
    }

private:
    static std::string Key(const std::string& key) { return "ddns:login:" + key; }

    std::shared_ptr<RedisPool> redis_;
    const std::chrono::seconds lifetime_;
};

// Gives the 40 hex digits by which EVALSHA names a script, the high half of each byte first.
std::string Sha1Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0xF]);
    }
    return hex;
}

// A bare count, so that the end of the quiet time fits in an atomic that Call reads without the
// lock.
long long Ticks(Clock::time_point at) {
    return at.time_since_epoch().count();
}

}  // namespace

// Owns one hiredis connection: dropping the Link closes it, which is how Call gets rid of a failed
// one.
struct RedisPool::Link {
    redisContext* context = nullptr;
    ~Link() {
        if (context)
            redisFree(context);
    }
};

// `text` is declared before `sha1` and so is initialised first. The hash must read the member,
// because `source` has been moved from by then.
RedisPool::Script::Script(std::string source) : text(std::move(source)), sha1(Sha1Hex(text)) {}

// Nothing is dialled here; the first call opens the first connection.
RedisPool::RedisPool(std::string host, int port, std::chrono::milliseconds deadline)
    : host_(std::move(host)), port_(port), deadline_(deadline) {}

// Defined here, where Link is complete, because the header only declares it and `idle_` must be
// able to delete its Links.
RedisPool::~RedisPool() = default;

// The lock covers only the idle list, so a slow dial does not hold up threads that could take a
// kept connection.
std::unique_ptr<RedisPool::Link> RedisPool::Lease(bool& fresh) {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto link = std::move(idle_.back());
            idle_.pop_back();
            fresh = false;
            return link;
        }
    }
    fresh = true;
    // Seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
    const timeval deadline{static_cast<time_t>(deadline_.count() / 1000),
                           static_cast<suseconds_t>(deadline_.count() % 1000 * 1000)};
    auto link = std::make_unique<Link>();
    link->context = redisConnectWithTimeout(host_.c_str(), port_, deadline);
    // hiredis can return a context that carries an error; the Link frees it on the way out.
    if (!link->context || link->context->err ||
        redisSetTimeout(link->context, deadline) != REDIS_OK)
        return nullptr;
    return link;
}

void RedisPool::Return(std::unique_ptr<Link> link) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(link));
}

// Sends one command and waits for its reply. Only a missing script comes back through
// `unknownScript`; other error replies, and no reply at all, throw StoreUnreachable.
RedisPool::Reply RedisPool::Call(const std::vector<std::string>& arguments, bool& unknownScript) {
    const Clock::time_point start = Clock::now();
    if (Ticks(start) < quietUntil_.load())
        throw StoreUnreachable(kUnreachable);
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    // The pointers borrow from `arguments`, which must outlive the command. Lengths go along, so
    // values may hold any bytes, zeros included.
    for (const std::string& argument : arguments) {
        argv.push_back(argument.data());
        lengths.push_back(argument.size());
    }
    redisReply* reply = nullptr;
    std::unique_ptr<Link> link;
    // Connections kept from before may have been closed by a Redis that has come back since:
    // then they all go, and a new one tries once. One that waited its deadline does not.
    for (bool fresh = false; !reply && !fresh;) {
        link = Lease(fresh);
        if (!link)
            break;
        reply = static_cast<redisReply*>(redisCommandArgv(
            link->context, static_cast<int>(argv.size()), argv.data(), lengths.data()));
        // Redis may be up but silent, and a second try would make the caller wait the deadline
        // again.
        if (!reply && Clock::now() - start >= deadline_)
            break;
        if (!reply && !fresh) {
            std::lock_guard lock(mutex_);
            idle_.clear();
        }
    }
    if (!reply) {
        const Clock::time_point now = Clock::now();
        // Only a wait that used up the deadline starts the quiet time. A refused connection fails
        // quickly, so the next call may try at once.
        if (now - start >= deadline_)
            quietUntil_ = Ticks(now + kQuiet);
        throw StoreUnreachable(kUnreachable);
    }
    // An error reply still leaves the connection in order, so it goes back before the reply is
    // judged. A link without a reply never gets here and is closed.
    Return(std::move(link));
    Reply out;
    const bool failed = reply->type == REDIS_REPLY_ERROR;
    unknownScript = failed && std::string_view(reply->str, reply->len).starts_with("NOSCRIPT");
    // Other reply types, such as nil for a missing key, leave `number` at 0 and `text` without a
    // value.
    if (reply->type == REDIS_REPLY_INTEGER)
        out.number = reply->integer;
    else if (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS)
        out.text = std::string(reply->str, reply->len);
    freeReplyObject(reply);
    if (failed && !unknownScript)
        throw StoreUnreachable("the service's shared store refused a command");
    return out;
}

RedisPool::Reply RedisPool::Run(const std::vector<std::string>& arguments) {
    bool unknownScript = false;
    return Call(arguments, unknownScript);
}

// The first `keys` entries of `keysAndArguments` become KEYS in the script, the rest ARGV.
RedisPool::Reply RedisPool::Eval(const Script& script,
                                 const std::vector<std::string>& keysAndArguments, int keys) {
    std::vector<std::string> call{"EVALSHA", script.sha1, std::to_string(keys)};
    call.insert(call.end(), keysAndArguments.begin(), keysAndArguments.end());
    bool unknownScript = false;
    Reply reply = Call(call, unknownScript);
    if (!unknownScript)
        return reply;
    // A Redis that restarted, or was flushed, has forgotten it: EVAL runs it and keeps it.
    call[0] = "EVAL";
    // Only the command and the script change; key count, keys and arguments stay in place. Sending
    // again cannot count an event twice, since NOSCRIPT means that nothing ran.
    call[1] = script.text;
    reply = Call(call, unknownScript);
    if (unknownScript)
        throw StoreUnreachable("the service's shared store refused a script");
    return reply;
}

// PING goes through Call like any command, so during the quiet time this reports a problem without
// asking Redis.
std::optional<std::string> RedisPool::Problem() {
    try {
        if (Run({"PING"}).text == "PONG")
            return std::nullopt;
        return "the shared store (Redis at " + host_ + ":" + std::to_string(port_) +
               ") answers PING wrongly";
    } catch (const StoreUnreachable&) {
        return "the shared store (Redis at " + host_ + ":" + std::to_string(port_) +
               ") does not answer";
    }
}

// All the stores share one pool and thus its quiet time: when a call of one times out, the others
// fail at once too.
SharedStores RedisStores(const std::shared_ptr<RedisPool>& redis, const ServiceSettings& settings) {
    SharedStores stores;
    stores.nonces = std::make_unique<RedisNonces>(redis, settings.nonceLifetime);
    stores.updates = std::make_unique<RedisCounter>(redis, "updates", settings.updates);
    stores.loginFailures =
        std::make_unique<RedisCounter>(redis, "login-failures", settings.loginFailures);
    stores.sourceFailures =
        std::make_unique<RedisCounter>(redis, "source-failures", settings.sourceFailures);
    stores.credentials = std::make_unique<RedisCredentials>(redis, settings.credentialLifetime);
    return stores;
}

// Splits at the last colon, so "redis.example:6379" gives "redis.example" and 6379, and earlier
// colons stay in the host. An empty host, a port outside 1 to 65535 or anything after the digits
// gives nullopt.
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
