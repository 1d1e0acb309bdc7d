// The service's small readers of outside text: forms, host names, proxies, limits, keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/client_address.h"
#include "lib/form.h"
#include "lib/host_name.h"
#include "lib/json_fields.h"
#include "lib/rate_limiter.h"
#include "lib/tsig_key.h"

namespace ddns::server {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(Form, ItemsAreDecodedAndTheFirstOfANameCounts) {
    EXPECT_THAT(ParseForm("hn=-&IP=1.2.3.4%0A&hn=other&a+b=c%2Bd&flag&=x&bad=%zz%4"),
                ElementsAre(Pair("IP", "1.2.3.4\n"), Pair("a b", "c+d"), Pair("bad", "%zz%4"),
                            Pair("flag", ""), Pair("hn", "-")));
    EXPECT_TRUE(ParseForm("").empty());
}

TEST(JsonFields, AnObjectOfStringsAndNothingElse) {
    using Fields = std::map<std::string, std::string>;
    const std::pair<const char*, std::optional<Fields>> cases[] = {
        {R"({"fqdn": "_acme-challenge.a.example.", "value": "LHDhK3oG"})",
         Fields{{"fqdn", "_acme-challenge.a.example."}, {"value", "LHDhK3oG"}}},
        {" { } \n", Fields{}},
        {R"({"a":"q\"b\\c\/d\n\u0041"})", Fields{{"a", "q\"b\\c/d\nA"}}},
        {R"({"a": 1})", std::nullopt},
        {R"({"a": "x", "a": "y"})", std::nullopt},
        {R"({"a": "x"} trailing)", std::nullopt},
        {R"({"a": "\u00e9"})", Fields{{"a", "\xc3\xa9"}}},
        {"{\"a\": \"\xff\"}", std::nullopt},
        {R"({"a": {"b": "c"}})", std::nullopt},
        {R"({"a": null})", std::nullopt},
        {R"({"a": "unterminated)", std::nullopt},
        {R"(["a"])", std::nullopt},
        {"{\"a\": \"line\nbreak\"}", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, fields] : cases)
        EXPECT_EQ(ParseStringFields(text), fields) << text;
}

TEST(HostName, OnlyFullyQualifiedNamesPass) {
    const std::pair<const char*, bool> cases[] = {
        {"home.example", true},
        {"a-b.c1.example.", true},
        {"HOME.Example", true},
        {"localhost", false},
        {"", false},
        {".example", false},
        {"a..example", false},
        {"-a.example", false},
        {"a-.example", false},
        {"a_b.example", false},
        {"a b.example", false},
        {"é.example", false},
        {"a.example/x", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(IsFullyQualifiedHostName(name), expected) << name;
    EXPECT_FALSE(IsFullyQualifiedHostName(std::string(64, 'a') + ".example"));
    EXPECT_TRUE(IsFullyQualifiedHostName(std::string(63, 'a') + ".example"));
    EXPECT_EQ(CanonicalHostName("Home.EXAMPLE."), "home.example");
}

TEST(Addresses, AnEmbeddedNulIsNoAddress) {
    EXPECT_TRUE(IsIpv4Address("192.0.2.1"));
    EXPECT_FALSE(IsIpv4Address(std::string("192.0.2.1\0junk", 14)));
    EXPECT_TRUE(IsIpv6Address("2001:db8::1"));
    EXPECT_FALSE(IsIpv6Address("192.0.2.1"));
}

TEST(TrustedProxies, ForwardedAddressesCountOnlyFromTrustedPeers) {
    auto proxies = TrustedProxies::Parse("10.0.0.0/8, 192.0.2.1 ::1,2001:db8::/32");
    ASSERT_TRUE(proxies);
    struct Case {
        const char* peer;
        const char* forwarded;
        const char* client;
    };
    const Case cases[] = {
        {"203.0.113.9", "198.51.100.1", "203.0.113.9"},          // not a proxy: ignored
        {"10.1.2.3", "198.51.100.1", "198.51.100.1"},            // a trusted proxy
        {"::ffff:10.1.2.3", "198.51.100.1", "198.51.100.1"},     // the same, mapped
        {"10.1.2.3", "6.6.6.6, 198.51.100.1", "198.51.100.1"},   // the nearest untrusted wins
        {"10.1.2.3", "198.51.100.1, 10.9.9.9", "198.51.100.1"},  // proxies in the chain skipped
        {"10.1.2.3", "garbage, 192.0.2.1", "192.0.2.1"},         // the walk ends at garbage
        {"10.1.2.3", "", "10.1.2.3"},                            // nothing forwarded
        {"::1", "2001:db8:1::5, 2001:db9::7", "2001:db9::7"},
        {"2001:db8:ffff::1", "203.0.113.7", "203.0.113.7"},
        {"11.0.0.1", "198.51.100.1", "11.0.0.1"},  // just outside 10/8
    };
    for (const Case& c : cases)
        EXPECT_EQ(proxies->ClientAddress(c.peer, c.forwarded), c.client)
            << c.peer << " / " << c.forwarded;
    for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "host.example", "10.0.0.0/8x"})
        EXPECT_FALSE(TrustedProxies::Parse(bad)) << bad;
    EXPECT_TRUE(TrustedProxies::Parse(""));
}

TEST(RateLimiter, RulesAreCountSlashSeconds) {
    auto rule = RateLimiter::ParseRule("30/3600");
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->limit, 30);
    EXPECT_EQ(rule->window, std::chrono::seconds(3600));
    for (const char* bad : {"30", "/60", "30/", "30/0", "-1/60", "3 0/60", "30/60s"})
        EXPECT_FALSE(RateLimiter::ParseRule(bad)) << bad;
}

TEST(RateLimiter, AWindowOpensAtTheFirstEventAndSaysWhenItCloses) {
    const Clock::time_point t{std::chrono::hours(5)};
    Clock::time_point now = t;
    RateLimiter limiter({2, std::chrono::seconds(60)}, [&] { return now; });
    auto take = [&](const char* key, Clock::duration at) {
        now = t + at;
        return limiter.Take(key);
    };
    EXPECT_FALSE(take("a", {}));
    EXPECT_FALSE(take("a", std::chrono::seconds(10)));
    EXPECT_EQ(take("a", std::chrono::milliseconds(10500)), std::chrono::seconds(50));
    EXPECT_FALSE(take("b", std::chrono::seconds(11))) << "keys are apart";
    EXPECT_FALSE(take("a", std::chrono::seconds(60))) << "a new window";
}

TEST(TsigKey, TheFileTsigKeygenWritesIsRead) {
    const TsigKey key = ParseTsigKey(
        "# made by tsig-keygen\nkey \"ddns-key\" {\n\talgorithm hmac-sha256;\n"
        "\tsecret \"8Hd9dEQi8sf0J+lioq8lMCczI0uux8QnmiwqbpYmEx8=\";\n};\n",
        "tsig.key");
    EXPECT_EQ(key.name, "ddns-key.");
    EXPECT_EQ(key.algorithm, "hmac-sha256.");
    EXPECT_EQ(key.secret, "8Hd9dEQi8sf0J+lioq8lMCczI0uux8QnmiwqbpYmEx8=");
    EXPECT_EQ(ParseTsigKey("key k { algorithm HMAC-MD5; secret \"YQ==\"; };", "f").algorithm,
              "hmac-md5.sig-alg.reg.int.");
}

TEST(TsigKey, AMissingPartIsNamed) {
    const std::pair<const char*, const char*> cases[] = {
        {"key \"k\" { algorithm hmac-sha256; };", "f: no secret"},
        {"key \"k\" { algorithm rot13; secret \"YQ==\"; };", "f: algorithm 'rot13' is not one of"},
        {"{ algorithm hmac-sha256; secret \"YQ==\"; };", "f: no key name"},
        {"key \"k { secret", "f: a quote is not closed"},
    };
    for (const auto& [text, message] : cases) {
        try {
            ParseTsigKey(text, "f");
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), ::testing::StartsWith(message)) << text;
        }
    }
}

}  // namespace
}  // namespace ddns::server
