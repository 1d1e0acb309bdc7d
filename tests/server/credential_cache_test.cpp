// The verified-credential cache of Basic logins: what is kept, what is never kept, and what
// stops matching when the accounts change.
#include <gtest/gtest.h>
#include <sodium.h>

#include "lib/logins.h"
#include "lib/memory_stores.h"
#include "server/service_test_support.h"

namespace ddns::server {
namespace {

using testing::FakeClock;

// Builds the value of an Authorization header. The length that sodium gives includes the
// terminating NUL: a:b has 3 bytes and becomes the 4 characters YTpi, so the buffer has 5 and the
// last one is dropped.
std::string Basic(const std::string& user, const std::string& password) {
    const std::string text = user + ":" + password;
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), 0);
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return "Basic " + out;
}

// The memory cache, with what the logins asked of it counted.
struct WatchedCache : CredentialCache {
    explicit WatchedCache(std::unique_ptr<CredentialCache> real) : inner(std::move(real)) {}
    bool Holds(const std::string& key, const std::string& verifier) override {
        const bool held = inner->Holds(key, verifier);
        // Adds 1 for a hit and 0 for a miss, and the key is recorded in both cases, so refused
        // logins are covered by the key checks too.
        hits += held;
        keys.insert(key);
        return held;
    }
    void Keep(const std::string& key, const std::string& verifier) override {
        ++kept;
        inner->Keep(key, verifier);
    }
    std::unique_ptr<CredentialCache> inner;
    int hits = 0;
    int kept = 0;
    std::set<std::string> keys;
};

TEST(CredentialCache, AGoodLoginIsKeptABadOneNeverAndChangesEndWhatWasKept) {
    ServiceSettings settings;
    settings.loginFailures.limit = 0;
    settings.sourceFailures.limit = 0;
    FakeClock clock;
    SharedStores stores = MemoryStores(settings, clock.Source());
    // The real cache moves into the wrapper before reset hands the wrapper to the stores, which
    // then own it. The plain pointer only reads the counters and is valid as long as the stores
    // are.
    auto* cache = new WatchedCache(std::move(stores.credentials));
    stores.credentials.reset(cache);

    auto first = std::make_shared<AccountTable>();
    first->Set(MakeAccount("demo", settings.realm, "demo pass", {"home.example"}));
    auto [token, login] = MakeHostToken(*first->Find("demo"), "home.example");
    first->SetToken(login);
    // Each table is a copy of the one before with a single change: first the token is removed,
    // then the password is replaced. The earlier tables stay as they were.
    auto noToken = std::make_shared<AccountTable>(*first);
    noToken->RemoveToken("home.example");
    auto newPassword = std::make_shared<AccountTable>(*noToken);
    newPassword->Set(MakeAccount("demo", settings.realm, "new pass", {"home.example"}));
    std::shared_ptr<const AccountTable> current = first;
    // The lookup reads current by reference whenever it is called, so assigning another table
    // changes the accounts under the same logins and the same cache.
    Logins logins(settings, LookupIn([&] { return current; }), stores, nullptr);

    struct Step {
        const char* label;
        std::shared_ptr<const AccountTable> table;
        std::string user, password;
        Login::Verdict verdict;
        int hits, kept;  // what this step added
    };
    using V = Login::Verdict;
    // The order matters, because all steps share one cache. The second step can hit only because
    // the first was kept, and the refusals after a table change mean something only because those
    // same credentials were kept earlier.
    const Step steps[] = {
        {"a first login takes the slow check and is kept", first, "demo", "demo pass", V::Good, 0,
         1},
        {"the same again comes from the cache", first, "demo", "demo pass", V::Good, 1, 0},
        {"a wrong password is never kept", first, "demo", "wrong", V::Bad, 0, 0},
        {"nor the next time", first, "demo", "wrong", V::Bad, 0, 0},
        {"a name that is no account is not looked up", first, "ghost", "demo pass", V::Bad, 0, 0},
        {"a host's token is kept", first, "home.example", token, V::Good, 0, 1},
        {"and comes from the cache", first, "home.example", token, V::Good, 1, 0},
        {"a removed token is refused though it was kept", noToken, "home.example", token, V::Bad, 0,
         0},
        {"a changed password ends the old one", newPassword, "demo", "demo pass", V::Bad, 0, 0},
        {"the new one takes the slow check", newPassword, "demo", "new pass", V::Good, 0, 1},
    };
    for (const Step& step : steps) {
        current = step.table;
        // The counters run on through all steps, so their values before the request are noted and
        // only the difference is compared.
        const int hits = cache->hits;
        const int kept = cache->kept;
        ServiceRequest request{"GET", "/nic/update", "", "", "203.0.113.5", {}};
        request.headers["authorization"] = Basic(step.user, step.password);
        EXPECT_EQ(logins.Basic(request, "203.0.113.5").verdict, step.verdict) << step.label;
        EXPECT_EQ(cache->hits - hits, step.hits) << step.label;
        EXPECT_EQ(cache->kept - kept, step.kept) << step.label;
    }
    for (const std::string& key : cache->keys) {
        EXPECT_EQ(key.find("pass"), std::string::npos) << "no password in a key";
        EXPECT_EQ(key.size(), 32u);
    }
}

TEST(CredentialCache, HoldsFewEnoughForShortEnough) {
    ServiceSettings settings;
    settings.credentialCapacity = 2;
    settings.credentialLifetime = std::chrono::seconds(300);
    FakeClock clock;
    SharedStores stores = MemoryStores(settings, clock.Source());
    CredentialCache& cache = *stores.credentials;
    cache.Keep("a", "v");
    cache.Keep("b", "v");
    cache.Keep("c", "v");
    EXPECT_FALSE(cache.Holds("a", "v")) << "full: the oldest went";
    EXPECT_TRUE(cache.Holds("b", "v"));
    EXPECT_TRUE(cache.Holds("c", "v"));
    // A lookup with the wrong verifier misses but does not drop the entry, as the next lookup of c
    // shows.
    EXPECT_FALSE(cache.Holds("c", "w")) << "another verifier";
    // With a lifetime of 300 seconds, c is found at 200, which renews it, and again at 400, only
    // 200 after its last use. By then b has gone 400 seconds without one. At 700 exactly 300 have
    // passed for c, and that already counts as expired.
    clock.now += std::chrono::seconds(200);
    EXPECT_TRUE(cache.Holds("c", "v"));
    clock.now += std::chrono::seconds(200);
    EXPECT_TRUE(cache.Holds("c", "v")) << "a login that keeps coming stays held";
    EXPECT_FALSE(cache.Holds("b", "v")) << "one that stopped coming expired";
    clock.now += std::chrono::seconds(300);
    EXPECT_FALSE(cache.Holds("c", "v")) << "and so does the other, once it stops";

    settings.credentialLifetime = std::chrono::seconds(0);
    // The stores are built anew, so the changed lifetime is in force from their start.
    SharedStores none = MemoryStores(settings, clock.Source());
    none.credentials->Keep("a", "v");
    EXPECT_FALSE(none.credentials->Holds("a", "v")) << "a lifetime of 0 keeps nothing";
}

}  // namespace
}  // namespace ddns::server
