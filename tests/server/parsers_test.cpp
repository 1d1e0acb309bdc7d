// The service's small readers of outside text: forms, host names, proxies, limits, keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/client_address.h"
#include "lib/form.h"
#include "lib/host_name.h"
#include "lib/json_fields.h"
#include "lib/printable.h"
#include "lib/proxy_header.h"
#include "lib/rate_limiter.h"
#include "lib/tsig_key.h"
#include "lib/utf8_text.h"

namespace ddns::server {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The result is compared in the order of a sorted map, where capitals come before small letters:
// IP stands before "a b" although both follow hn in the text.
TEST(Form, ItemsAreDecodedAndTheFirstOfANameCounts) {
    // The second hn is dropped and so is "=x", which has no name. A flag without "=" gets an empty
    // value, "+" is a blank and %2B a plus, while the broken escapes %zz and %4 stay as they were
    // written.
    EXPECT_THAT(ParseForm("hn=-&IP=1.2.3.4%0A&hn=other&a+b=c%2Bd&flag&=x&bad=%zz%4"),
                ElementsAre(Pair("IP", "1.2.3.4\n"), Pair("a b", "c+d"), Pair("bad", "%zz%4"),
                            Pair("flag", ""), Pair("hn", "-")));
    EXPECT_TRUE(ParseForm("").empty());
}

TEST(JsonFields, AnObjectOfStringsAndNothingElse) {
    using Fields = std::map<std::string, std::string>;
    // An absent value means the whole text is refused, while an empty map is a good object without
    // fields. Unlike a form, an object that repeats a name is refused.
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
    // A name needs at least two labels of letters, digits and inner hyphens. One final dot is
    // allowed, but no empty label elsewhere.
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
    // A label may have 63 characters and no more, so the pair stands on both sides of the limit.
    EXPECT_FALSE(IsFullyQualifiedHostName(std::string(64, 'a') + ".example"));
    EXPECT_TRUE(IsFullyQualifiedHostName(std::string(63, 'a') + ".example"));
    // Names that differ only in letter case or in the final dot get the same canonical form and
    // can be compared as strings.
    EXPECT_EQ(CanonicalHostName("Home.EXAMPLE."), "home.example");
}

TEST(Addresses, AnEmbeddedNulIsNoAddress) {
    EXPECT_TRUE(IsIpv4Address("192.0.2.1"));
    // The length of 14 is given because a plain literal would end at the NUL, and the test would
    // then see the good address 192.0.2.1.
    EXPECT_FALSE(IsIpv4Address(std::string("192.0.2.1\0junk", 14)));
    EXPECT_TRUE(IsIpv6Address("2001:db8::1"));
    EXPECT_FALSE(IsIpv6Address("192.0.2.1"));
}

TEST(TrustedProxies, ForwardedAddressesCountOnlyFromTrustedPeers) {
    // Entries may be set apart by commas, blanks or both. One without a prefix length stands for
    // that single address.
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
    // The prefix may be at most 32 for IPv4 and 128 for IPv6, and it must be a whole number with
    // nothing after it. Host names are not looked up.
    for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "host.example", "10.0.0.0/8x"})
        EXPECT_FALSE(TrustedProxies::Parse(bad)) << bad;
    // An empty list is a valid setting, which differs from a list that cannot be read.
    EXPECT_TRUE(TrustedProxies::Parse(""));
}

TEST(RateLimiter, RulesAreCountSlashSeconds) {
    auto rule = RateLimiter::ParseRule("30/3600");
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->limit, 30);
    EXPECT_EQ(rule->window, std::chrono::seconds(3600));
    // Both numbers must be there, without sign, blank or unit, and the window must be longer than
    // zero seconds.
    for (const char* bad : {"30", "/60", "30/", "30/0", "-1/60", "3 0/60", "30/60s"})
        EXPECT_FALSE(RateLimiter::ParseRule(bad)) << bad;
}

TEST(RateLimiter, AWindowOpensAtTheFirstEventAndSaysWhenItCloses) {
    const Clock::time_point t{std::chrono::hours(5)};
    Clock::time_point now = t;
    // The limiter reads the time through this function, so moving `now` takes the place of
    // waiting.
    RateLimiter limiter({2, std::chrono::seconds(60)}, [&] { return now; });
    // `at` is counted from the start t and not from the call before. Take returns nothing when the
    // event is allowed, else the time left to wait.
    auto take = [&](const char* key, Clock::duration at) {
        now = t + at;
        return limiter.Take(key);
    };
    EXPECT_FALSE(take("a", {}));
    EXPECT_FALSE(take("a", std::chrono::seconds(10)));
    // The limit is two, so the third event is refused. At 10.5 s the window has 49.5 s left, which
    // is rounded up to 50 so that a client who waits that long does not come back too early.
    EXPECT_EQ(take("a", std::chrono::milliseconds(10500)), std::chrono::seconds(50));
    EXPECT_FALSE(take("b", std::chrono::seconds(11))) << "keys are apart";
    // The window is counted from the first event at 0 s, not from the second at 10 s, and it is
    // over at exactly 60 s.
    EXPECT_FALSE(take("a", std::chrono::seconds(60))) << "a new window";
}

TEST(TsigKey, TheFileTsigKeygenWritesIsRead) {
    // The second argument is only the name that error messages begin with; the text itself is
    // passed in.
    const TsigKey key = ParseTsigKey(
        "# made by tsig-keygen\nkey \"ddns-key\" {\n\talgorithm hmac-sha256;\n"
        "\tsecret \"8Hx4zBRl8au8C+ycan3rNTszM2psf6MhvwixxfZtPr9=\";\n};\n",
        "tsig.key");
    // Name and algorithm get the final dot of a full DNS name, while the secret stays in base64 as
    // written.
    EXPECT_EQ(key.name, "ddns-key.");
    EXPECT_EQ(key.algorithm, "hmac-sha256.");
    EXPECT_EQ(key.secret, "8Hx4zBRl8au8C+ycan3rNTszM2psf6MhvwixxfZtPr9=");
    // The key's name may stand without quotes, the algorithm is read in any letter case, and
    // HMAC-MD5 gets the long name that TSIG uses for it.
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
            // Reached only if the text was accepted, since a refusal leaves the block by the
            // exception.
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            // Only the start is compared, so the rest of a message, such as the list of known
            // algorithms, may change.
            EXPECT_THAT(e.what(), ::testing::StartsWith(message)) << text;
        }
    }
}

}  // namespace
}  // namespace ddns::server

namespace ddns::server {
namespace {

TEST(ProxyHeader, VersionOneLinesAsHaproxySendsThem) {
    // There are three outcomes: an address, an empty source for UNKNOWN, and no header at all for
    // a refused line. The form is strict: one blank between fields, ports up to 65535 without a
    // leading zero, addresses of the named family, and CR LF at the end.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"PROXY TCP4 192.0.2.10 198.51.100.1 50000 443\r\n", "192.0.2.10"},
        {"PROXY TCP6 2001:db8::10 2001:db8::1 50000 443\r\n", "2001:db8::10"},
        {"PROXY UNKNOWN\r\n", ""},
        {"PROXY UNKNOWN 192.0.2.10 198.51.100.1 50000 443\r\n", ""},
        {"PROXY TCP4 2001:db8::10 198.51.100.1 50000 443\r\n", std::nullopt},
        {"PROXY TCP4 192.0.2.10 198.51.100.1 50000\r\n", std::nullopt},
        {"PROXY TCP4 192.0.2.10 198.51.100.1 50000 65536\r\n", std::nullopt},
        {"PROXY TCP4 192.0.2.10 198.51.100.1 050000 443\r\n", std::nullopt},
        {"PROXY TCP4  192.0.2.10 198.51.100.1 50000 443\r\n", std::nullopt},
        {"PROXY UDP4 192.0.2.10 198.51.100.1 50000 443\r\n", std::nullopt},
        {"PROXY TCP4 192.0.2.10 198.51.100.1 50000 443\n", std::nullopt},
        {"PROXY TCP4 192.0.2.10 198.51.100.1 50000 443" + std::string(80, ' ') + "\r\n",
         std::nullopt},
    };
    for (const auto& [line, source] : cases) {
        const auto header = ParseProxyV1(line);
        // The source is wrapped in an optional again, so that an empty source and a refused line
        // stay different results.
        EXPECT_EQ(header ? std::optional(header->source) : std::nullopt, source) << line;
    }
    // Eight bytes are enough to tell a proxy line from an HTTP request, so the choice can be made
    // before the whole line is there.
    EXPECT_TRUE(BeginsProxyV1("PROXY TC"));
    EXPECT_FALSE(BeginsProxyV1("POST /u/"));
}

TEST(ProxyHeader, VersionTwoAsHaproxySendsIt) {
    // The length is given because the signature has a NUL as its fifth byte, where a plain literal
    // would end.
    const std::string signature("\r\n\r\n\0\r\nQUIT\n", 12);
    // Builds the 16 bytes each header starts with: the signature, a byte with the version in its
    // upper half and the command in its lower, the family byte, and the length with its high byte
    // first. A length of 513 becomes 02 01.
    auto fixed = [&](unsigned char command, unsigned char family, std::size_t length) {
        return signature + static_cast<char>(command) + static_cast<char>(family) +
               static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF);
    };
    // Two addresses of 4 bytes and two ports of 2 make the 12 bytes of an IPv4 block.
    const std::string v4("\xc0\x00\x02\x0a\xc6\x33\x64\x01\xc3\x50\x01\xbb", 12);
    // Two addresses of 16 bytes and two ports of 2 make 36. Bytes 0 to 15 are the source, so index
    // 15 holds its last byte, the 10 of 2001:db8::10.
    std::string v6(36, '\0');
    v6[0] = '\x20', v6[1] = '\x01', v6[2] = '\x0d', v6[3] = '\xb8', v6[15] = '\x10';
    struct Case {
        const char* label;
        std::string fixed, rest;
        std::optional<std::string> source;
    };
    // The length must equal the size of the rest and also cover the family's addresses. 16 bytes
    // for IPv4 are 12 of addresses and 4 of extra data, which is skipped; 8 bytes agree with their
    // length but are too few.
    const Case cases[] = {
        {"IPv4", fixed(0x21, 0x11, 12), v4, "192.0.2.10"},
        {"IPv4 with a TLV after it", fixed(0x21, 0x11, 16), v4 + std::string("\x04\x00\x01x", 4),
         "192.0.2.10"},
        {"IPv6", fixed(0x21, 0x21, 36), v6, "2001:db8::10"},
        {"LOCAL, a health check", fixed(0x20, 0x00, 0), "", ""},
        {"a Unix socket: the proxy's own", fixed(0x21, 0x31, 216), std::string(216, 'u'), ""},
        {"IPv4 cut short", fixed(0x21, 0x11, 8), v4.substr(0, 8), std::nullopt},
        {"version 1 in binary", fixed(0x11, 0x11, 12), v4, std::nullopt},
        {"an unknown command", fixed(0x22, 0x11, 12), v4, std::nullopt},
        {"longer than it says", fixed(0x21, 0x11, 12), v4 + "x", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto header = ParseProxyV2(c.fixed, c.rest);
        EXPECT_EQ(header ? std::optional(header->source) : std::nullopt, c.source) << c.label;
    }
    // The length is judged from the first 16 bytes alone, so an oversized header can be refused
    // before its rest is read.
    EXPECT_FALSE(ProxyV2Length(fixed(0x21, 0x11, 513))) << "past 512 bytes of addresses";
    EXPECT_TRUE(BeginsProxyV2(signature.substr(0, 8)));
    EXPECT_FALSE(BeginsProxyV2("PROXY TC"));
}

// What a text column takes: well-formed UTF-8 without NUL; the login names of the attacks seen
// (a lone 0xff, a lone continuation byte, an overlong "/") are not.
TEST(Utf8Text, WellFormedUtf8WithoutNulOnly) {
    // The strings carry their own length, as one of them holds a NUL: written as a plain literal
    // it would be tested as "a" and pass.
    const struct {
        std::string bytes;
        bool text;
    } cases[] = {
        {"bob", true},
        {"", true},
        {"J\xc3\xbcrgen", true},     // U+00FC
        {"\xe2\x82\xac", true},      // U+20AC
        {"\xf0\x9f\x98\x80", true},  // U+1F600
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\xff", false},
        {"\x80", false},
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong "/"
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"\xc3", false},              // cut short
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUtf8Text(c.bytes), c.text) << Printable(c.bytes);
}

}  // namespace
}  // namespace ddns::server
