// The service's one configuration file, "name=value" lines.
#include "lib/server_config.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/host_name.h"
#include "lib/redis_state.h"
#include "lib/setting_lines.h"

namespace ddns::server {
namespace {

// Refuses anything but a plain decimal number. from_chars stops at the first character it cannot
// use, so "80x" leaves `end` short of the text's end, and a number too big for long long sets
// `error`; both throw the same message as a number out of range.
long long Number(const std::string& text, long long low, long long high) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < low ||
        value > high)
        throw std::runtime_error("expected a whole number from " + std::to_string(low) + " to " +
                                 std::to_string(high));
    return value;
}

std::vector<std::string> List(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    // The added comma closes the last item, and runs of separators give no empty ones: "a, b"
    // pushes "a" at the comma, nothing at the blank and "b" at the added comma. Text of separators
    // alone gives an empty list, which callers must check for.
    for (char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!item.empty())
                items.push_back(item);
            item.clear();
        } else {
            item.push_back(c);
        }
    }
    return items;
}

RateLimiter::Rule Rule(const std::string& text) {
    auto rule = RateLimiter::ParseRule(text);
    if (!rule)
        throw std::runtime_error("expected COUNT/SECONDS, such as 30/3600 (0/1 for no limit)");
    return *rule;
}

bool IsAddress(const std::string& text) {
    return IsIpv4Address(text) || IsIpv6Address(text);
}

// The configuration as its lines are read, with what is read after them.
struct Loading {
    ServerConfig config;
    std::string tsigKeyFile;
};

// What a setting's line does: checks its value, and takes it into the configuration.
using Take = std::function<void(Loading&, const std::string& value)>;

// Where a setting goes: a field of one part of the configuration, or of the configuration.
template <typename Part, typename T>
auto At(Part ServerConfig::*part, T Part::*field) {
    // The field pointers are captured by value, so the accessor can outlive this call. The `T&`
    // return type matters: without it the lambda would return a copy instead of the field that is
    // to be written.
    return [=](Loading& loading) -> T& { return (loading.config.*part).*field; };
}
template <typename T>
auto At(T ServerConfig::*field) {
    return [=](Loading& loading) -> T& { return loading.config.*field; };
}

// The kinds of setting.
template <typename Field>
Take Whole(long long low, long long high, Field field) {
    return [=](Loading& loading, const std::string& value) {
        auto& to = field(loading);
        // Number checks the range before the cast, so `low` and `high` must fit the field's type;
        // only then does the cast keep the value.
        to = static_cast<std::remove_reference_t<decltype(to)>>(Number(value, low, high));
    };
}
template <typename Field>
Take Seconds(long long low, long long high, Field field) {
    return [=](Loading& loading, const std::string& value) {
        field(loading) = std::chrono::seconds(Number(value, low, high));
    };
}
template <typename Field>
Take Text(Field field) {
    return [=](Loading& loading, const std::string& value) { field(loading) = value; };
}
template <typename Field>
Take Limit(Field field) {
    return [=](Loading& loading, const std::string& value) { field(loading) = Rule(value); };
}

struct Setting {
    std::string_view name;
    Take take;
};

// Every setting, by name; a setting not named keeps its default (see the configuration's
// types).
const std::vector<Setting>& Settings() {
    using L = ListenSettings;
    using S = ServiceSettings;
    using D = DnsUpdater::Settings;
    constexpr auto listen = &ServerConfig::listen;
    constexpr auto service = &ServerConfig::service;
    constexpr auto dns = &ServerConfig::dns;
    // Built on the first call and shared after that. The entries hold no configuration: each
    // writes to the Loading it is given.
    static const std::vector<Setting> settings{
        {"listen",
         [](Loading& l, const std::string& value) {
             // The list is stored first and checked in place; a throw ends Load, so a refused list
             // reaches no caller. The empty check is needed because all_of is true for an empty
             // list.
             l.config.listen.addresses = List(value);
             if (l.config.listen.addresses.empty() ||
                 !std::ranges::all_of(l.config.listen.addresses, IsAddress))
                 throw std::runtime_error("expected IPv4 or IPv6 addresses, such as 0.0.0.0,::");
         }},
        {"http_port", Whole(0, 65535, At(listen, &L::httpPort))},
        {"https_port", Whole(0, 65535, At(listen, &L::httpsPort))},
        {"certificate", Text(At(listen, &L::certificate))},
        {"private_key", Text(At(listen, &L::privateKey))},
        {"threads", Whole(1, 1024, At(listen, &L::threads))},
        {"max_connections", Whole(1, 1000000, At(listen, &L::maxConnections))},
        {"connections_per_address", Whole(1, 1000000, At(listen, &L::connectionsPerSource))},
        {"request_timeout", Seconds(1, 3600, At(listen, &L::requestTimeout))},
        {"proxy_protocol",
         [](Loading& l, const std::string& value) {
             if (value != "on" && value != "off")
                 throw std::runtime_error("expected on or off");
             l.config.listen.proxyProtocol = value == "on";
         }},
        {"operator_address",
         [](Loading& l, const std::string& value) {
             if (!value.empty() && !IsAddress(value))
                 throw std::runtime_error("expected an IPv4 or IPv6 address, or nothing");
             l.config.listen.operatorAddress = value;
         }},
        {"operator_port", Whole(0, 65535, At(listen, &L::operatorPort))},
        {"credential_cache", Seconds(0, 3600, At(service, &S::credentialLifetime))},
        {"realm",
         [](Loading& l, const std::string& value) {
             // The realm is written between quotes into the login challenges, where a quote or
             // backslash would change how the header reads. Digest hashes join name, realm and
             // password with colons, so a colon would blur where the realm ends.
             if (value.empty() || value.find_first_of("\":\\") != std::string::npos)
                 throw std::runtime_error(
                     "a realm is not empty and has no quote, colon or backslash");
             l.config.service.realm = value;
         }},
        {"digest_algorithms",
         [](Loading& l, const std::string& value) {
             auto& algorithms = l.config.service.algorithms;
             // The default already lists algorithms, so without this a setting would add to them
             // instead of replacing them. The order given is kept, as the login challenges are
             // sent in that order.
             algorithms.clear();
             for (const std::string& item : List(value)) {
                 const auto algorithm = DigestAlgorithmFromName(item);
                 if (!algorithm)
                     throw std::runtime_error("'" + item + "' is neither SHA-256 nor MD5");
                 algorithms.push_back(*algorithm);
             }
             if (algorithms.empty())
                 throw std::runtime_error("name SHA-256, MD5 or both");
         }},
        {"trusted_proxies",
         [](Loading& l, const std::string& value) {
             const auto proxies = TrustedProxies::Parse(value);
             if (!proxies)
                 throw std::runtime_error("expected addresses or networks such as 10.0.0.0/8");
             l.config.service.proxies = *proxies;
         }},
        {"update_limit", Limit(At(service, &S::updates))},
        {"echo_limit", Limit(At(service, &S::echoes))},
        {"login_failure_limit", Limit(At(service, &S::loginFailures))},
        {"source_failure_limit", Limit(At(service, &S::sourceFailures))},
        {"nonce_lifetime", Seconds(1, 86400, At(service, &S::nonceLifetime))},
        {"accounts", Text(At(&ServerConfig::accountsPath))},
        {"redis",
         [](Loading& l, const std::string& value) {
             if (!ParseRedisAddress(value))
                 throw std::runtime_error("expected HOST:PORT, such as 127.0.0.1:6379");
             l.config.redis = value;
         }},
        {"dns_server",
         [](Loading& l, const std::string& value) {
             if (!IsAddress(value))
                 throw std::runtime_error("expected the DNS server's IPv4 or IPv6 address");
             l.config.dns.server = value;
         }},
        {"dns_port", Whole(1, 65535, At(dns, &D::port))},
        {"dns_timeout", Seconds(1, 60, At(dns, &D::timeout))},
        // "dyn.example.org,other.example:300": a zone, and its records' TTL if not `ttl`
        {"zones",
         [](Loading& l, const std::string& value) {
             auto& zones = l.config.dns;
             // Both are emptied, so a second "zones" line replaces the first one whole, TTLs
             // included.
             zones.zones.clear();
             zones.zoneTtls.clear();
             for (const std::string& item : List(value)) {
                 // For "other.example:300" the colon is at 13, so the name is the first 13
                 // characters and the TTL 300. Without a colon substr(0, npos) takes the whole
                 // item and no TTL is stored for the zone.
                 const auto colon = item.find(':');
                 const std::string name = item.substr(0, colon);
                 if (!IsFullyQualifiedHostName(name))
                     throw std::runtime_error("'" + name + "' is not a zone name");
                 // The list and the TTL map get the same canonical spelling, so a lookup by zone
                 // finds its TTL however the file wrote the name.
                 const std::string zone = CanonicalHostName(name);
                 zones.zones.push_back(zone);
                 if (colon != std::string::npos)
                     zones.zoneTtls[zone] =
                         static_cast<std::uint32_t>(Number(item.substr(colon + 1), 0, 86400));
             }
         }},
        {"ttl", Whole(0, 86400, At(dns, &D::ttl))},
        {"tsig_key_file", [](Loading& l, const std::string& value) { l.tsigKeyFile = value; }},
    };
    return settings;
}

}  // namespace

ServerConfig ServerConfig::Load(const std::string& path) {
    Loading loading;
    // Lines are taken in file order, and each taker overwrites its field, so the last line of a
    // repeated name wins. The file is read and split outside the try, so those errors keep their
    // own wording.
    for (const auto& [name, value] : ReadSettingLines(ReadTextFile(path), path)) {
        try {
            const auto& settings = Settings();
            const auto setting = std::ranges::find(settings, name, &Setting::name);
            if (setting == settings.end())
                throw std::runtime_error("unknown setting");
            setting->take(loading, value);
        } catch (const std::runtime_error& e) {
            // Takers only say what they expected; the path, name and value are put in front here,
            // as in "PATH: threads=0: expected a whole number from 1 to 1024".
            throw std::runtime_error(path + ": " + name + "=" + value + ": " + e.what());
        }
    }
    const ServerConfig& config = loading.config;
    // Runs after all lines are in, so it catches a setting left out as well as one given empty;
    // these five have no default to fall back on.
    auto require = [&](bool present, const char* name) {
        if (!present)
            throw std::runtime_error(path + ": the setting " + name + " is missing");
    };
    require(!config.listen.certificate.empty(), "certificate");
    require(!config.listen.privateKey.empty(), "private_key");
    require(!config.dns.server.empty(), "dns_server");
    require(!config.dns.zones.empty(), "zones");
    require(!loading.tsigKeyFile.empty(), "tsig_key_file");
    // Read last, so the line's place in the file does not matter and a missing setting is reported
    // before the key file is opened. ParseTsigKey names the key file in its errors.
    loading.config.dns.key = ParseTsigKey(ReadTextFile(loading.tsigKeyFile), loading.tsigKeyFile);
    return loading.config;
}

}  // namespace ddns::server
