#include "lib/update_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/service_test_support.h"

namespace ddns::server {
namespace {

using testing::DigestAuthorization;
using ::testing::ElementsAre;
using testing::FakeClock;
using testing::FakeRecords;
using ::testing::Pair;

constexpr const char* kRealm = "ddns";

// Argon2id is slow on purpose: the accounts are made once for all tests.
std::shared_ptr<const AccountTable> Accounts() {
    static const auto table = [] {
        auto t = std::make_shared<AccountTable>();
        t->Set(MakeAccount("demo", kRealm, "demo pass", {"home.example", "Alt.Example"}));
        t->Set(MakeAccount("other", kRealm, "other-pass", {"other.example"}));
        return std::shared_ptr<const AccountTable>(t);
    }();
    return table;
}

class UpdateServiceTest : public ::testing::Test {
protected:
    ServiceSettings Settings() {
        ServiceSettings s;
        s.updates = {3, std::chrono::seconds(3600)};
        s.loginFailures = {3, std::chrono::seconds(900)};
        s.proxies = *TrustedProxies::Parse("10.0.0.1");
        return s;
    }
    void Remake(ServiceSettings s) {
        service = std::make_unique<UpdateService>(
            s, [] { return Accounts(); }, records, clock.Source());
    }

    ServiceRequest Post(const std::string& body, const std::string& authorization = {}) {
        ServiceRequest r{"POST", "/u/", "", body, "203.0.113.5", {}};
        if (!authorization.empty())
            r.headers["authorization"] = authorization;
        return r;
    }
    std::string NonceOf(const ServiceResponse& challenge) {
        for (const auto& [name, value] : challenge.headers) {
            if (name == "WWW-Authenticate")
                return ParseDigestHeader(value)["nonce"];
        }
        return {};
    }
    // A whole digest login, as curl makes it: the challenge, then the signed request.
    ServiceResponse Login(const std::string& body, const std::string& user = "demo",
                          const std::string& password = "demo pass",
                          DigestAlgorithm algorithm = DigestAlgorithm::Sha256) {
        const std::string nonce = NonceOf(service->Update(Post(body)));
        return service->Update(Post(
            body, DigestAuthorization(user, password, kRealm, nonce, algorithm, "POST", "/u/")));
    }

    FakeRecords records;
    FakeClock clock;
    std::unique_ptr<UpdateService> service;
    void SetUp() override { Remake(Settings()); }
};

TEST_F(UpdateServiceTest, TheChallengeOffersSha256FirstThenMd5) {
    const ServiceResponse r = service->Update(Post("hn=-"));
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, "ERROR: login required\n");
    std::vector<std::string> algorithms;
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
    EXPECT_EQ(Login("hn=-").body, "OK home.example 203.0.113.5\n");
    EXPECT_EQ(
        Login("hn=alt.example&IP=2001:db8::1\r\n", "demo", "demo pass", DigestAlgorithm::Md5).body,
        "OK alt.example 2001:db8::1\n");
    EXPECT_EQ(Login("hn=-").body, "OK home.example 203.0.113.5 (no change)\n");
    EXPECT_THAT(records.applied, ElementsAre(Pair("home.example", "203.0.113.5"),
                                             Pair("alt.example", "2001:db8::1")));
}

TEST_F(UpdateServiceTest, EveryRefusalIsAnErrorLineAndChangesNothing) {
    ServiceSettings unlimited = Settings();
    unlimited.updates.limit = 0;
    Remake(unlimited);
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
    EXPECT_TRUE(records.applied.empty());
}

TEST_F(UpdateServiceTest, AWrongLoginIsRefusedWhateverPartIsWrong) {
    ServiceSettings unlimited = Settings();
    unlimited.loginFailures.limit = 0;
    Remake(unlimited);
    const std::string nonce = NonceOf(service->Update(Post("hn=-")));
    auto auth = [&](const std::string& user, const std::string& password, const std::string& uri,
                    const std::string& realm) {
        return DigestAuthorization(user, password, realm, nonce, DigestAlgorithm::Sha256, "POST",
                                   uri);
    };
    const std::pair<const char*, std::string> cases[] = {
        {"password", auth("demo", "wrong", "/u/", kRealm)},
        {"unknown user", auth("nobody", "demo pass", "/u/", kRealm)},
        {"another uri", auth("demo", "demo pass", "/u/?x", kRealm)},
        {"another realm", auth("demo", "demo pass", "/u/", "other")},
        {"no cnonce", std::string(auth("demo", "demo pass", "/u/", kRealm)) + ", cnonce=\"\""},
    };
    for (const auto& [label, header] : cases) {
        const ServiceResponse r = service->Update(Post("hn=-", header));
        EXPECT_EQ(r.status, 401) << label;
        EXPECT_THAT(r.body, ::testing::StartsWith("ERROR: bad login for account '")) << label;
    }
    EXPECT_TRUE(records.applied.empty());
}

TEST_F(UpdateServiceTest, ALoginServesOnceAndNoncesExpire) {
    const std::string nonce = NonceOf(service->Update(Post("hn=-")));
    auto signed_ = [&](const std::string& nc) {
        return Post("hn=-", DigestAuthorization("demo", "demo pass", kRealm, nonce,
                                                DigestAlgorithm::Sha256, "POST", "/u/", nc));
    };
    EXPECT_EQ(service->Update(signed_("00000001")).status, 200);
    EXPECT_EQ(service->Update(signed_("00000001")).body, "ERROR: this login was used before\n");
    EXPECT_EQ(service->Update(signed_("00000002")).status, 200) << "a higher count is a new use";
    EXPECT_EQ(service->Update(signed_("1")).body, "ERROR: this login was used before\n");
    clock.now += std::chrono::seconds(300);
    const ServiceResponse stale = service->Update(signed_("00000003"));
    EXPECT_EQ(stale.status, 401);
    ASSERT_FALSE(stale.headers.empty());
    EXPECT_THAT(stale.headers.back().second, ::testing::EndsWith(", stale=true"));
}

TEST_F(UpdateServiceTest, UpdatesPerAccountAreLimitedAndTheRefusalSaysWhenToTryAgain) {
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Login("hn=-&IP=192.0.2." + std::to_string(i)).status, 200);
    clock.now += std::chrono::seconds(600);
    const ServiceResponse refused = Login("hn=-&IP=192.0.2.9");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, "ERROR: too many updates for account 'demo'; try again in 3000 s\n");
    EXPECT_THAT(refused.headers, ::testing::Contains(Pair("Retry-After", "3000")));
    EXPECT_EQ(Login("hn=other.example", "other", "other-pass").status, 200) << "per account";
    clock.now += std::chrono::seconds(3000);
    EXPECT_EQ(Login("hn=-&IP=192.0.2.9").status, 200);
}

TEST_F(UpdateServiceTest, FailedLoginsPerAccountAreLimitedEvenForTheRightPassword) {
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Login("hn=-", "demo", "guess").status, 401);
    const ServiceResponse refused = Login("hn=-");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body,
              "ERROR: too many failed logins for account 'demo'; try again in 900 s\n");
    clock.now += std::chrono::seconds(900);
    EXPECT_EQ(Login("hn=-").status, 200);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Login("hn=-", "made-up", "x").status, 401)
            << "a name that is no account keeps no count that could fill the memory";
    }
}

TEST_F(UpdateServiceTest, ADnsFailureAsksTheClientToTryAgainLater) {
    records.failure = "the DNS server did not answer";
    const ServiceResponse r = Login("hn=-");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "ERROR: the DNS server did not answer; try again later\n");
    EXPECT_EQ(r.log.result, "failed: the DNS server did not answer");
}

TEST_F(UpdateServiceTest, TheEchoAndTheDefaultAddressFollowTheTrustedProxyOnly) {
    ServiceRequest direct{"GET", "/c/", "", "", "203.0.113.5", {{"x-forwarded-for", "6.6.6.6"}}};
    EXPECT_EQ(service->Echo(direct).body, "203.0.113.5");
    ServiceRequest proxied = direct;
    proxied.peer = "10.0.0.1";
    EXPECT_EQ(service->Echo(proxied).body, "6.6.6.6");
    EXPECT_THAT(service->Echo(proxied).headers,
                ::testing::Contains(Pair("Cache-Control", "no-store")));
}

TEST_F(UpdateServiceTest, TheLogNamesWhoAndWhatButNoSecretAndNoControlCharacter) {
    const ServiceResponse r = Login("hn=-&IP=1.2.3.4%0Aforged line");
    EXPECT_EQ(r.log.account, "demo");
    EXPECT_EQ(r.log.hosts, "home.example");
    EXPECT_EQ(r.log.address, "1.2.3.4\\x0aforged line");
    EXPECT_EQ(r.log.result, "malformed address");
}

// The router protocol.
class NicUpdateTest : public UpdateServiceTest {
protected:
    ServiceResponse Get(const std::string& query, const std::string& credentials) {
        ServiceRequest r{"GET", "/nic/update?" + query, query, "", "203.0.113.5", {}};
        if (!credentials.empty())
            r.headers["authorization"] = "Basic " + credentials;
        return service->NicUpdate(r);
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

TEST_F(NicUpdateTest, ManyHostsDnsFailuresAndLimits) {
    std::string many = "hostname=a.example";
    for (int i = 0; i < 20; ++i)
        many += ",a.example";
    EXPECT_EQ(Get(many, kDemo).body, "numhost\n");
    records.failure = "down";
    EXPECT_EQ(Get("hostname=home.example&myip=192.0.2.7", kDemo).body, "911\n");
    records.failure.clear();
    EXPECT_EQ(Get("hostname=home.example&myip=192.0.2.7", kDemo).body, "good 192.0.2.7\n");
    const ServiceResponse limited = Get("hostname=home.example&myip=192.0.2.8", kDemo);
    EXPECT_EQ(limited.body, "abuse\n");
    EXPECT_THAT(limited.headers, ::testing::Contains(Pair("Retry-After", "3600")));
    for (int i = 0; i < 3; ++i)
        Get("hostname=home.example", kWrong);
    EXPECT_EQ(Get("hostname=home.example", kDemo).body, "abuse\n");
}

}  // namespace
}  // namespace ddns::server
