/*
 * Drives the service's endpoints with requests built in memory and compares the answers, the
 * records changed and the log lines. Accounts are made once and shared, while each test gets its
 * own ServiceCore over FakeRecords, FakeClock and fresh memory stores. A digest login takes two
 * calls, one to fetch a nonce and one signed with it; router and ACME requests carry Basic
 * credentials. Tests that need more requests than the small default limits allow rebuild the
 * service with Remake before their first call.
 */
#include "lib/endpoints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sodium.h>

#include <regex>
#include <sstream>
#include <thread>

#include "lib/memory_stores.h"
#include "lib/request_log.h"
#include "lib/service_core.h"
#include "server/service_test_support.h"

namespace ddns::server {
namespace {

using testing::DigestAuthorization;
using ::testing::ElementsAre;
using testing::FakeClock;
using testing::FakeRecords;
using ::testing::Pair;

// An account's digest hashes include the realm, so this must equal the default realm of
// ServiceSettings, which Settings() does not change.
constexpr const char* kRealm = "ddns";

std::string Base64(const std::string& text) {
    // The length macro counts the closing NUL as well: 3 bytes become 4 letters and need room for
    // 5.
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), 0);
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

// The token of home.example, made with the accounts.
std::string& TokenText() {
    // Empty until Accounts() has run, so tests get it through HomeToken().
    static std::string token;
    return token;
}

// Argon2id is slow on purpose: the accounts are made once for all tests.
std::shared_ptr<const AccountTable> Accounts() {
    // The initializer of a static local runs once even when several threads arrive together, as
    // they do in the test of the log's order.
    static const auto table = [] {
        auto t = std::make_shared<AccountTable>();
        // The first host listed is the one that "hn=-" stands for. Alt.Example is given in mixed
        // case on purpose, and the tests ask for it in small letters.
        t->Set(MakeAccount("demo", kRealm, "demo pass", {"home.example", "Alt.Example"}));
        t->Set(MakeAccount("other", kRealm, "other-pass", {"other.example"}));
        // The account must be in the table before a token can be made for one of its hosts. The
        // clear text is kept aside for the tests, and the other half goes into the table.
        auto [text, token] = MakeHostToken(*t->Find("demo"), "home.example");
        TokenText() = text;
        t->SetToken(std::move(token));
        return std::shared_ptr<const AccountTable>(t);
    }();
    return table;
}

const std::string& HomeToken() {
    // This call fills the text; without it a test that asked for the token first would get an
    // empty string.
    Accounts();
    return TokenText();
}

// Holds one service and what it works on, and plays the client. Post builds a single request and
// Login a whole exchange. State such as used nonces and limit counts carries over from call to
// call within a test.
class UpdateServiceTest : public ::testing::Test {
protected:
    ServiceSettings Settings() {
        ServiceSettings s;
        // The limits are small so that tests reach them in a few calls: three updates an hour,
        // three failed logins in 900 s. A limit of 0 switches a rule off, which longer tables rely
        // on.
        s.updates = {3, std::chrono::seconds(3600)};
        s.loginFailures = {3, std::chrono::seconds(900)};
        s.proxies = *TrustedProxies::Parse("10.0.0.1");
        return s;
    }
    void Remake(ServiceSettings s) {
        // New stores come with the new service, so counts and nonces start afresh, while the
        // records and the clock keep their state.
        service = std::make_unique<ServiceCore>(s, LookupIn(Accounts), records,
                                                MemoryStores(s, clock.Source()), nullptr, nullptr,
                                                clock.Source());
    }

    ServiceRequest Post(const std::string& body, const std::string& authorization = {},
                        const std::string& peer = "203.0.113.5") {
        // The header name is in small letters because the endpoints look it up in that form.
        // Without an authorization the map stays empty and the service answers with a challenge.
        ServiceRequest r{"POST", "/u/", "", body, peer, {}};
        if (!authorization.empty())
            r.headers["authorization"] = authorization;
        return r;
    }
    std::string NonceOf(const ServiceResponse& challenge) {
        // Takes the nonce of the first challenge, the one for SHA-256. Login uses it for MD5 too,
        // so a nonce is not tied to an algorithm.
        for (const auto& [name, value] : challenge.headers) {
            if (name == "WWW-Authenticate")
                return ParseDigestHeader(value)["nonce"];
        }
        // An answer without a challenge gives an empty nonce.
        return {};
    }
    // A whole digest login, as curl makes it: the challenge, then the signed request.
    ServiceResponse Login(const std::string& body, const std::string& user = "demo",
                          const std::string& password = "demo pass",
                          DigestAlgorithm algorithm = DigestAlgorithm::Sha256,
                          const std::string& peer = "203.0.113.5") {
        // The unsigned first request is no failed login: with a limit of three, three whole
        // exchanges with a wrong password are still answered 401.
        const std::string nonce = NonceOf(DigestUpdate(*service, Post(body, {}, peer)));
        return DigestUpdate(
            *service,
            Post(body, DigestAuthorization(user, password, kRealm, nonce, algorithm, "POST", "/u/"),
                 peer));
    }
    ServiceResponse LoginFrom(const std::string& peer, const std::string& user,
                              const std::string& password) {
        return Login("hn=-", user, password, DigestAlgorithm::Sha256, peer);
    }

    // The service works on these two, so they are declared before it and destroyed after it.
    FakeRecords records;
    FakeClock clock;
    std::unique_ptr<ServiceCore> service;
    void SetUp() override { Remake(Settings()); }
};

TEST_F(UpdateServiceTest, TheChallengeOffersSha256FirstThenMd5) {
    const ServiceResponse r = DigestUpdate(*service, Post("hn=-"));
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, "ERROR: login required\n");
    std::vector<std::string> algorithms;
    // The headers are a list and not a map, since the same name occurs twice and the order tells
    // the client which algorithm is preferred.
    for (const auto& [name, value] : r.headers) {
        if (name == "WWW-Authenticate") {
            auto fields = ParseDigestHeader(value);
            EXPECT_EQ(fields["realm"], kRealm);
            EXPECT_EQ(fields["qop"], "auth");
            EXPECT_EQ(fields["nonce"].size(), 32u);
            algorithms.push_back(fields["algorithm"]);
        }
    }
    EXPECT_THAT(algorithms, ElementsAre("SHA-256", "MD5"));
}

TEST_F(UpdateServiceTest, BothAlgorithmsLogInAndTheHostIsUpdated) {
    // With "hn=-" and no address the service takes the account's first host and the address the
    // request came from.
    EXPECT_EQ(Login("hn=-").body, "OK home.example 203.0.113.5\n");
    // The field IP accepts an IPv6 address too, and the line end that some clients add after it is
    // dropped.
    EXPECT_EQ(
        Login("hn=alt.example&IP=2001:db8::1\r\n", "demo", "demo pass", DigestAlgorithm::Md5).body,
        "OK alt.example 2001:db8::1\n");
    // The third update is still within the limit of three. It finds the address in place, so it
    // adds nothing to the list of changes.
    EXPECT_EQ(Login("hn=-").body, "OK home.example 203.0.113.5 (no change)\n");
    EXPECT_THAT(records.applied, ElementsAre(Pair("home.example", "203.0.113.5"),
                                             Pair("alt.example", "2001:db8::1")));
}

// Each row after the one before, on one host; a family a request does not give keeps its
// address.
TEST_F(UpdateServiceTest, BothFamiliesChangeInOneUpdateAndAFamilyNotGivenIsLeftAlone) {
    // Seven logins follow, more than the three updates an hour of Settings().
    ServiceSettings unlimited = Settings();
    unlimited.updates.limit = 0;
    Remake(unlimited);
    struct Case {
        const char* body;
        const char* peer;
        const char* answer;
    };
    const Case cases[] = {
        {"hn=-&IP6=2001:db8::5", "203.0.113.5", "OK home.example 203.0.113.5 2001:db8::5\n"},
        {"hn=-&IP=192.0.2.1&IP6=2001:db8::5", "203.0.113.5",
         "OK home.example 192.0.2.1 2001:db8::5\n"},
        {"hn=-&IP=192.0.2.1&IP6=2001:db8::5", "203.0.113.5",
         "OK home.example 192.0.2.1 2001:db8::5 (no change)\n"},
        {"hn=-&IP=2001:db8::6", "203.0.113.5", "OK home.example 2001:db8::6\n"},
        {"hn=-&IP6=2001:db8::7", "2001:db8:9::1", "OK home.example 2001:db8::7\n"},
        {"hn=-&IP=2001:db8::6&IP6=2001:db8::7", "203.0.113.5",
         "ERROR: two IPv6 addresses given (IP and IP6)\n"},
        {"hn=-&IP6=192.0.2.1", "203.0.113.5", "ERROR: malformed IPv6 address '192.0.2.1'\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Login(c.body, "demo", "demo pass", DigestAlgorithm::Sha256, c.peer).body,
                  c.answer)
            << c.body;
    }
    EXPECT_EQ(records.held["home.example"], (HostAddresses{"192.0.2.1", "2001:db8::7"}));
}

// A host's token logs in with the host as its name and changes that host alone.
TEST_F(UpdateServiceTest, ATokenChangesItsHostAndNothingElse) {
    ServiceSettings unlimited = Settings();
    unlimited.updates.limit = 0;
    unlimited.loginFailures.limit = 0;
    Remake(unlimited);
    const std::string token = HomeToken();
    // The logins run while the array is built, in the order written, and the loop below only
    // compares. A token is good only under the name of its own host: with the account's name or
    // another host's it is a bad login.
    const std::pair<ServiceResponse, const char*> cases[] = {
        {Login("hn=-&IP=192.0.2.80", "home.example", token), "OK home.example 192.0.2.80\n"},
        {Login("hn=home.example&IP=192.0.2.81", "home.example", token, DigestAlgorithm::Md5),
         "OK home.example 192.0.2.81\n"},
        {Login("hn=alt.example&IP=192.0.2.82", "home.example", token),
         "ERROR: 'alt.example' is not a host of account 'home.example'\n"},
        {Login("hn=other.example&IP=192.0.2.83", "home.example", token),
         "ERROR: 'other.example' is not a host of account 'home.example'\n"},
        {Login("hn=-", "home.example", "wrong"), "ERROR: bad login for account 'home.example'\n"},
        {Login("hn=-", "demo", token), "ERROR: bad login for account 'demo'\n"},
        {Login("hn=-", "alt.example", token), "ERROR: bad login for account 'alt.example'\n"},
    };
    for (const auto& [response, answer] : cases)
        EXPECT_EQ(response.body, answer);
    EXPECT_THAT(records.applied, ElementsAre(Pair("home.example", "192.0.2.80"),
                                             Pair("home.example", "192.0.2.81")));
}

TEST_F(UpdateServiceTest, EveryRefusalIsAnErrorLineAndChangesNothing) {
    ServiceSettings unlimited = Settings();
    unlimited.updates.limit = 0;
    Remake(unlimited);
    // An empty hn counts as none. A name that is not fully qualified has its own message, and a
    // fully qualified one that is not the account's is refused alike whether or not another
    // account has it.
    const std::pair<const char*, const char*> cases[] = {
        {"", "ERROR: no host name given (hn)\n"},
        {"hn=", "ERROR: no host name given (hn)\n"},
        {"hn=nowhere.example", "ERROR: 'nowhere.example' is not a host of account 'demo'\n"},
        {"hn=other.example", "ERROR: 'other.example' is not a host of account 'demo'\n"},
        {"hn=home", "ERROR: 'home' is not a fully qualified host name\n"},
        {"hn=-&IP=1.2.3", "ERROR: malformed address '1.2.3'\n"},
        {"hn=-&IP=1.2.3.4 --url x", "ERROR: malformed address '1.2.3.4 --url x'\n"},
        {"hn=-&IP=", "ERROR: malformed address ''\n"},
    };
    for (const auto& [body, answer] : cases)
        EXPECT_EQ(Login(body).body, answer) << body;
    // All of these logins were right, so it is the request itself that was refused before it
    // reached the records.
    EXPECT_TRUE(records.applied.empty());
}

TEST_F(UpdateServiceTest, AWrongLoginIsRefusedWhateverPartIsWrong) {
    ServiceSettings unlimited = Settings();
    unlimited.loginFailures.limit = 0;
    Remake(unlimited);
    // All rows use this nonce with the same count, and none of them is answered as used before.
    const std::string nonce = NonceOf(DigestUpdate(*service, Post("hn=-")));
    auto auth = [&](const std::string& user, const std::string& password, const std::string& uri,
                    const std::string& realm) {
        return DigestAuthorization(user, password, realm, nonce, DigestAlgorithm::Sha256, "POST",
                                   uri);
    };
    // The uri row is signed correctly but for another target than the one requested. The last row
    // adds a second, empty cnonce to a header that is otherwise good.
    const std::pair<const char*, std::string> cases[] = {
        {"password", auth("demo", "wrong", "/u/", kRealm)},
        {"unknown user", auth("nobody", "demo pass", "/u/", kRealm)},
        {"another uri", auth("demo", "demo pass", "/u/?x", kRealm)},
        {"another realm", auth("demo", "demo pass", "/u/", "other")},
        {"no cnonce", std::string(auth("demo", "demo pass", "/u/", kRealm)) + ", cnonce=\"\""},
    };
    // The message goes on with the name given, which differs from row to row, so only its start is
    // compared.
    for (const auto& [label, header] : cases) {
        const ServiceResponse r = DigestUpdate(*service, Post("hn=-", header));
        EXPECT_EQ(r.status, 401) << label;
        EXPECT_THAT(r.body, ::testing::StartsWith("ERROR: bad login for account '")) << label;
    }
    EXPECT_TRUE(records.applied.empty());
}

TEST_F(UpdateServiceTest, ALoginServesOnceAndNoncesExpire) {
    const std::string nonce = NonceOf(DigestUpdate(*service, Post("hn=-")));
    auto signed_ = [&](const std::string& nc) {
        return Post("hn=-", DigestAuthorization("demo", "demo pass", kRealm, nonce,
                                                DigestAlgorithm::Sha256, "POST", "/u/", nc));
    };
    // A nonce may serve several requests as long as the count nc rises with each one.
    EXPECT_EQ(DigestUpdate(*service, signed_("00000001")).status, 200);
    EXPECT_EQ(DigestUpdate(*service, signed_("00000001")).body,
              "ERROR: this login was used before\n");
    EXPECT_EQ(DigestUpdate(*service, signed_("00000002")).status, 200)
        << "a higher count is a new use";
    // The count is read as a number: "1" equals 00000001 and is not above the 2 used last,
    // although the header is correctly signed for the text "1".
    EXPECT_EQ(DigestUpdate(*service, signed_("1")).body, "ERROR: this login was used before\n");
    // Settings() leaves the nonce lifetime at its default, and 300 s later the nonce has run out.
    clock.now += std::chrono::seconds(300);
    const ServiceResponse stale = DigestUpdate(*service, signed_("00000003"));
    EXPECT_EQ(stale.status, 401);
    // back() on an empty list is undefined, so the test stops here if there are no headers.
    ASSERT_FALSE(stale.headers.empty());
    // stale=true tells the client that only the nonce was too old, so it can sign again without
    // asking the user for the password.
    EXPECT_THAT(stale.headers.back().second, ::testing::EndsWith(", stale=true"));
}

TEST_F(UpdateServiceTest, UpdatesPerAccountAreLimitedAndTheRefusalSaysWhenToTryAgain) {
    // Three updates fill the account's window, which opened with the first of them.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Login("hn=-&IP=192.0.2." + std::to_string(i)).status, 200);
    clock.now += std::chrono::seconds(600);
    const ServiceResponse refused = Login("hn=-&IP=192.0.2.9");
    EXPECT_EQ(refused.status, 429);
    // 600 s of the 3600 have passed since the window opened, which leaves 3000.
    EXPECT_EQ(refused.body, "ERROR: too many updates for account 'demo'; try again in 3000 s\n");
    EXPECT_THAT(refused.headers, ::testing::Contains(Pair("Retry-After", "3000")));
    EXPECT_EQ(Login("hn=other.example", "other", "other-pass").status, 200) << "per account";
    // 600 and 3000 s make the full 3600, and at that moment the next update is allowed again.
    clock.now += std::chrono::seconds(3000);
    EXPECT_EQ(Login("hn=-&IP=192.0.2.9").status, 200);
}

TEST_F(UpdateServiceTest, FailedLoginsHoldBackTheSourceAndNotTheAccount) {
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LoginFrom("203.0.113.5", "demo", "guess").status, 401);
    // The third failure is still answered 401; from then on this source is refused for this
    // account. The clock has not moved, so the wait is the full 900 s.
    const ServiceResponse refused = LoginFrom("203.0.113.5", "demo", "demo pass");
    EXPECT_EQ(refused.status, 429) << "even the right password, from where the guesses came";
    EXPECT_EQ(refused.body,
              "ERROR: too many failed logins for account 'demo'; try again in 900 s\n");
    // Failures are counted for the pair of source and account, so somebody who guesses cannot lock
    // the owner out.
    EXPECT_EQ(LoginFrom("198.51.100.7", "demo", "demo pass").status, 200)
        << "the owner, elsewhere, logs in all the while";

    // An IPv6 subscriber is its /64.
    for (int i = 1; i <= 3; ++i)
        LoginFrom("2001:db8:1:2::" + std::to_string(i), "other", "guess");
    // ::1, ::2 and ::3 share the network 2001:db8:1:2 with ::99, so their three failures count
    // against it. 2001:db8:1:3 is another /64 and starts from zero.
    EXPECT_EQ(LoginFrom("2001:db8:1:2::99", "other", "other-pass").status, 429);
    EXPECT_EQ(LoginFrom("2001:db8:1:3::1", "other", "other-pass").status, 200);

    clock.now += std::chrono::seconds(900);
    EXPECT_EQ(LoginFrom("203.0.113.5", "demo", "demo pass").status, 200);
}

TEST_F(UpdateServiceTest, ASourceThatTriesManyNamesIsHeldBackForEveryName) {
    ServiceSettings s = Settings();
    // Each name fails just once, below the three allowed for a pair of source and account, so only
    // this rule for the source as a whole can refuse.
    s.sourceFailures = {5, std::chrono::seconds(600)};
    Remake(s);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(LoginFrom("203.0.113.5", "name" + std::to_string(i), "x").status, 401);
    const ServiceResponse refused = LoginFrom("203.0.113.5", "other", "other-pass");
    EXPECT_EQ(refused.status, 429);
    // The wait of 600 s is that of the source rule; the rule for failed logins would have said
    // 900.
    EXPECT_EQ(refused.body,
              "ERROR: too many failed logins for account 'other'; try again in 600 s\n");
    EXPECT_EQ(LoginFrom("198.51.100.7", "other", "other-pass").status, 200);
}

// Whether a name is an account must not show: not in the answer, its status or headers, nor
// in how the limits treat it.
TEST_F(UpdateServiceTest, AnUnknownNameIsAnsweredLikeAWrongPassword) {
    auto same = [](ServiceResponse known, ServiceResponse unknown, const std::string& label) {
        known.log = unknown.log = {};
        EXPECT_EQ(known.status, unknown.status) << label;
        EXPECT_EQ(known.body, unknown.body) << label;
        // The assertion leaves only this lambda, which is enough to keep the loop below from
        // reading past the shorter list.
        ASSERT_EQ(known.headers.size(), unknown.headers.size()) << label;
        for (std::size_t i = 0; i < known.headers.size(); ++i) {
            EXPECT_EQ(known.headers[i].first, unknown.headers[i].first) << label;
            if (known.headers[i].first != "WWW-Authenticate") {  // a new nonce each time
                EXPECT_EQ(known.headers[i].second, unknown.headers[i].second) << label;
            }
        }
    };
    // Three rounds are answered as failed logins and the fourth meets the limit, so both kinds of
    // answer are compared.
    for (int i = 0; i < 4; ++i) {
        const std::string round = "attempt " + std::to_string(i + 1) + ", ";
        // The two names come from different addresses, so the failures of one do not add to the
        // count of the other.
        ServiceResponse known = LoginFrom("192.0.2.3", "other", "wrong");
        ServiceResponse unknown = LoginFrom("192.0.2.4", "ghost", "wrong");
        // The body names the account as given.
        unknown.body = std::regex_replace(unknown.body, std::regex("ghost"), "other");
        same(known, unknown, round + "digest");
    }
}

TEST_F(UpdateServiceTest, ADnsFailureAsksTheClientToTryAgainLater) {
    // The fake then refuses every change with this text, which the service passes on to the client
    // and also keeps in the log.
    records.failure = "the DNS server did not answer";
    const ServiceResponse r = Login("hn=-");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "ERROR: the DNS server did not answer; try again later\n");
    EXPECT_EQ(r.log.result, "failed: the DNS server did not answer");
}

TEST_F(UpdateServiceTest, TheEchoAndTheDefaultAddressFollowTheTrustedProxyOnly) {
    ServiceRequest direct{"GET", "/c/", "", "", "203.0.113.5", {{"x-forwarded-for", "6.6.6.6"}}};
    EXPECT_EQ(Echo(*service, direct).body, "203.0.113.5");
    ServiceRequest proxied = direct;
    proxied.peer = "10.0.0.1";
    EXPECT_EQ(Echo(*service, proxied).body, "6.6.6.6");
    EXPECT_THAT(Echo(*service, proxied).headers,
                ::testing::Contains(Pair("Cache-Control", "no-store")));
}

TEST_F(UpdateServiceTest, TheEchoIsLimitedPerSourceQuietly) {
    ServiceSettings limited = Settings();
    limited.echoes = {2, std::chrono::seconds(60)};
    Remake(limited);
    auto echo = [&](const std::string& peer, const std::string& forwarded = {}) {
        ServiceRequest r{"GET", "/c/", "", "", peer, {}};
        if (!forwarded.empty())
            r.headers["x-forwarded-for"] = forwarded;
        return Echo(*service, r);
    };
    // Two echoes fill the window of this source. The third is refused with the full 60 s, as the
    // clock stands still.
    EXPECT_EQ(echo("203.0.113.5").body, "203.0.113.5");
    EXPECT_EQ(echo("203.0.113.5").status, 200);
    const ServiceResponse refused = echo("203.0.113.5");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, "too many requests; try again in 60 s\n");
    EXPECT_THAT(refused.headers, ::testing::Contains(Pair("Retry-After", "60")));
    EXPECT_TRUE(refused.quiet) << "not logged line by line";
    EXPECT_EQ(echo("203.0.113.5", "198.51.100.7").status, 429)
        << "an untrusted peer cannot name another address to escape its limit";
    EXPECT_EQ(echo("10.0.0.1", "198.51.100.7").body, "198.51.100.7")
        << "behind the trusted proxy, each client counts alone";
    EXPECT_EQ(echo("10.0.0.1", "198.51.100.8").status, 200);
    clock.now += std::chrono::seconds(60);
    EXPECT_EQ(echo("203.0.113.5").status, 200) << "a new window";
}

TEST_F(UpdateServiceTest, TheLogNamesWhoAndWhatButNoSecret) {
    // The %0A becomes a real line break inside the address. The log must write it as \x0a, or the
    // rest would look like a line of its own.
    const ServiceResponse r = Login("hn=-&IP=1.2.3.4%0Aforged line");
    // The request adds only the peer, the method and the target; account, host, address and result
    // come from the answer.
    EXPECT_EQ(RequestLog::Line(Post(""), r),
              "203.0.113.5 POST /u/ 200 account=demo host=home.example "
              "address=\"1.2.3.4\\x0aforged line\" result=\"malformed address\"");
}

// Updates of one host from many threads: the log lists them in the order DNS took them.
TEST_F(UpdateServiceTest, TheLogKeepsTheOrderOfTheChanges) {
    ServiceSettings unlimited = Settings();
    unlimited.updates.limit = 0;
    std::ostringstream out;
    RequestLog log(out);
    // The core gets the log itself and writes the line as part of the update. A caller that logged
    // after the return could be overtaken by another thread.
    service = std::make_unique<ServiceCore>(unlimited, LookupIn(Accounts), records,
                                            MemoryStores(unlimited, clock.Source()), &log);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // t * 25 + i runs from 0 to 99 without a repeat, so each login is a change and
                // each address marks one place in the order.
                const std::string address = "192.0.2." + std::to_string(t * 25 + i);
                // `logged` tells the caller that the line is already written and must not be
                // written again.
                EXPECT_TRUE(Login("hn=-&IP=" + address).logged);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::vector<std::string> logged;
    std::istringstream lines(out.str());
    // Cuts out what stands between " address=", which is 9 characters long, and " result=".
    for (std::string line; std::getline(lines, line);)
        logged.push_back(line.substr(line.find(" address=") + 9,
                                     line.find(" result=") - line.find(" address=") - 9));
    std::vector<std::string> applied;
    // FakeRecords has no lock of its own, so the service must make the changes to one host one at
    // a time. These logins all go to home.example.
    for (const auto& [host, address] : records.applied)
        applied.push_back(address);
    EXPECT_EQ(logged.size(), 100u);
    // Equal lists are more than equal sets: each line must stand where its change took place.
    EXPECT_EQ(logged, applied);
}

// The router protocol.
class NicUpdateTest : public UpdateServiceTest {
protected:
    ServiceResponse Get(const std::string& query, const std::string& credentials) {
        // The query goes in twice, as part of the target and on its own. The credentials are
        // expected in base64 already, and empty ones send no header at all.
        ServiceRequest r{"GET", "/nic/update?" + query, query, "", "203.0.113.5", {}};
        if (!credentials.empty())
            r.headers["authorization"] = "Basic " + credentials;
        return RouterUpdate(*service, r);
    }
    // base64 of "demo:demo pass", "demo:wrong", "other:other-pass"
    static constexpr const char* kDemo = "ZGVtbzpkZW1vIHBhc3M=";
    static constexpr const char* kWrong = "ZGVtbzp3cm9uZw==";
};

TEST_F(NicUpdateTest, AnswersInTheWordsRoutersKnow) {
    ServiceSettings unlimited = Settings();
    unlimited.updates.limit = 0;
    Remake(unlimited);
    struct Case {
        const char* query;
        const char* credentials;
        const char* answer;
    };
    // The rows build on each other: the same address is good the first time and nochg the second.
    // Two hosts get one line each, in the order asked. Of the three badauth rows only one names
    // the account demo, so its count stays below the limit and the later rows can log in.
    const Case cases[] = {
        {"hostname=home.example&myip=192.0.2.1", "", "badauth\n"},
        {"hostname=home.example&myip=192.0.2.1", kWrong, "badauth\n"},
        {"hostname=home.example&myip=192.0.2.1", "not base64!", "badauth\n"},
        {"hostname=home.example&myip=192.0.2.1", kDemo, "good 192.0.2.1\n"},
        {"hostname=home.example&myip=192.0.2.1", kDemo, "nochg 192.0.2.1\n"},
        {"hostname=HOME.example,alt.example", kDemo, "good 203.0.113.5\ngood 203.0.113.5\n"},
        {"hostname=other.example&myip=192.0.2.1", kDemo, "nohost\n"},
        {"hostname=nowhere.example&myip=192.0.2.1", kDemo, "nohost\n"},
        {"hostname=home&myip=192.0.2.1", kDemo, "notfqdn\n"},
        {"myip=192.0.2.1", kDemo, "notfqdn\n"},
        {"hostname=home.example&myip=192.0.2", kDemo, "badip\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.query, c.credentials).body, c.answer) << c.query;
}

TEST_F(NicUpdateTest, AnUnknownNameIsAnsweredLikeAWrongPassword) {
    // base64 of "ghost:wrong", a name that is no account
    constexpr const char* kGhost = "Z2hvc3Q6d3Jvbmc=";
    // Failures are counted by name as well as source, so both names can use one address here and
    // still reach the limit in the same round, the fourth.
    for (int i = 0; i < 4; ++i) {
        const ServiceResponse known = Get("hostname=home.example", kWrong);
        const ServiceResponse unknown = Get("hostname=home.example", kGhost);
        EXPECT_EQ(known.status, unknown.status) << i;
        EXPECT_EQ(known.body, unknown.body) << i;
        EXPECT_EQ(known.headers, unknown.headers) << i;
    }
    EXPECT_EQ(Get("hostname=home.example", kGhost).body, "abuse\n") << "limited alike";
}

TEST_F(NicUpdateTest, AddressesOfBothFamiliesAsRoutersSendThem) {
    ServiceSettings unlimited = Settings();
    unlimited.updates.limit = 0;
    Remake(unlimited);
    const std::pair<const char*, const char*> cases[] = {
        {"myip=192.0.2.1,2001:db8::1", "good 192.0.2.1,2001:db8::1\n"},
        {"myip=192.0.2.1&myipv6=2001:db8::1", "nochg 192.0.2.1,2001:db8::1\n"},
        {"myip=2001:db8::1&myipv6=2001:db8::1", "nochg 2001:db8::1\n"},
        {"myipv6=2001:db8::2", "good 203.0.113.5,2001:db8::2\n"},
        {"myip=2001:db8::3,2001:db8::4", "badip\n"},
        {"myip=192.0.2.1,bad", "badip\n"},
        {"myipv6=192.0.2.1", "badip\n"},
        {"myip=2001:db8::3&myipv6=2001:db8::4", "badip\n"},
    };
    for (const auto& [query, answer] : cases)
        EXPECT_EQ(Get(std::string("hostname=home.example&") + query, kDemo).body, answer) << query;
    // The refused rows changed nothing, so the state is that of the fourth row.
    EXPECT_EQ(records.held["home.example"], (HostAddresses{"203.0.113.5", "2001:db8::2"}));
}

TEST_F(NicUpdateTest, ARoutersTokenChangesItsHostAlone) {
    ServiceSettings unlimited = Settings();
    unlimited.updates.limit = 0;
    Remake(unlimited);
    // The router logs in with the host as the user name and the token as the password.
    const std::string credentials = Base64("home.example:" + HomeToken());
    EXPECT_EQ(Get("hostname=home.example&myip=192.0.2.90", credentials).body, "good 192.0.2.90\n");
    EXPECT_EQ(Get("hostname=alt.example&myip=192.0.2.90", credentials).body, "nohost\n");
    // Each host is judged alone: the change to the first stands although the second is refused.
    EXPECT_EQ(Get("hostname=home.example,alt.example&myip=192.0.2.91", credentials).body,
              "good 192.0.2.91\nnohost\n");
}

// The ACME challenge: a TXT record under one of the caller's own hosts, set and removed.
TEST_F(NicUpdateTest, AChallengeIsSetOnlyUnderTheCallersOwnHosts) {
    ServiceSettings unlimited = Settings();
    unlimited.updates.limit = 0;
    unlimited.loginFailures.limit = 0;
    Remake(unlimited);
    // `present` chooses both the target and the action, so a case cannot ask for one and do the
    // other.
    auto challenge = [&](bool present, const std::string& credentials, const std::string& body) {
        ServiceRequest r{"POST", present ? "/present" : "/cleanup", "", body, "203.0.113.5", {}};
        r.headers["authorization"] = "Basic " + credentials;
        return AcmeChallenge(*service, r, present);
    };
    auto fqdn = [](const std::string& name) {
        return R"({"fqdn": ")" + name +
               R"(", "value": "LHDhK3oGRvkiefQnx7OOczTY5Tic_xZ6HcMOc_gmtoM"})";
    };
    const std::string token = Base64("home.example:" + HomeToken());
    struct Case {
        const char* label;
        bool present;
        std::string credentials, body;
        int status;
    };
    // A name without the _acme-challenge label or a value with a forbidden character is malformed
    // and gets 400. A well-formed name that is not directly under one of the caller's hosts gets
    // 403. The cleanup row removes what the third row set with other letter case and no final dot,
    // so both spellings must lead to one record name.
    const Case cases[] = {
        {"own host", true, kDemo, fqdn("_acme-challenge.home.example."), 200},
        {"again", true, kDemo, fqdn("_acme-challenge.home.example."), 200},
        {"letter case, no final dot", true, kDemo, fqdn("_ACME-challenge.Alt.Example"), 200},
        {"another account's host", true, kDemo, fqdn("_acme-challenge.other.example."), 403},
        {"the host itself", true, kDemo, fqdn("home.example."), 400},
        {"deeper", true, kDemo, fqdn("_acme-challenge.x.home.example."), 403},
        {"a value with a quote", true, kDemo,
         R"({"fqdn": "_acme-challenge.home.example.", "value": "a\"b"})", 400},
        {"not JSON", true, kDemo, "fqdn=_acme-challenge.home.example.", 400},
        {"wrong password", true, kWrong, fqdn("_acme-challenge.home.example."), 401},
        {"the host's token", true, token, fqdn("_acme-challenge.home.example."), 200},
        {"the token, another host", true, token, fqdn("_acme-challenge.alt.example."), 403},
        {"cleanup", false, kDemo, fqdn("_acme-challenge.alt.example."), 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(challenge(c.present, c.credentials, c.body).status, c.status) << c.label;
    // Three rows set this record with the same value, and it is held once.
    EXPECT_THAT(records.txt["_acme-challenge.home.example"],
                ::testing::ElementsAre("LHDhK3oGRvkiefQnx7OOczTY5Tic_xZ6HcMOc_gmtoM"));
    EXPECT_TRUE(records.txt["_acme-challenge.alt.example"].empty());
    // Counting does not create an entry as the brackets would. ChangeTxt makes one for any name it
    // is asked about, so zero means the refused request did not get that far.
    EXPECT_EQ(records.txt.count("_acme-challenge.other.example"), 0u);
    EXPECT_TRUE(records.applied.empty()) << "no address was touched";
}

TEST_F(NicUpdateTest, ManyHostsDnsFailuresAndLimits) {
    // One name and twenty more make 21. The host is not the account's, yet the answer is numhost,
    // so the number is checked before the names.
    std::string many = "hostname=a.example";
    for (int i = 0; i < 20; ++i)
        many += ",a.example";
    EXPECT_EQ(Get(many, kDemo).body, "numhost\n");
    // From here each change fails until the text is cleared. Routers know the answer 911 as
    // trouble on the server's side.
    records.failure = "down";
    EXPECT_EQ(Get("hostname=home.example&myip=192.0.2.7", kDemo).body, "911\n");
    records.failure.clear();
    EXPECT_EQ(Get("hostname=home.example&myip=192.0.2.7", kDemo).body, "good 192.0.2.7\n");
    // This is the fourth request in an hour with room for three, so those answered numhost and 911
    // have counted as well.
    const ServiceResponse limited = Get("hostname=home.example&myip=192.0.2.8", kDemo);
    EXPECT_EQ(limited.body, "abuse\n");
    // The clock has not moved since the first request, so the whole hour is left.
    EXPECT_THAT(limited.headers, ::testing::Contains(Pair("Retry-After", "3600")));
    for (int i = 0; i < 3; ++i)
        Get("hostname=home.example", kWrong);
    EXPECT_EQ(Get("hostname=home.example", kDemo).body, "abuse\n");
}

}  // namespace
}  // namespace ddns::server
