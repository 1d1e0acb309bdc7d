// The service's one configuration file, "name=value" lines.
#include "lib/server_config.h"

#include <charconv>
#include <stdexcept>

#include "lib/host_name.h"
#include "lib/redis_state.h"
#include "lib/setting_lines.h"

namespace ddns::server {
namespace {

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

}  // namespace

ServerConfig ServerConfig::Load(const std::string& path) {
    ServerConfig config;
    std::string tsigKeyFile;
    for (const auto& [name, value] : ReadSettingLines(ReadTextFile(path), path)) {
        try {
            if (name == "listen") {
                config.listen.addresses = List(value);
                for (const std::string& address : config.listen.addresses) {
                    if (!IsIpv4Address(address) && !IsIpv6Address(address))
                        throw std::runtime_error(
                            "expected IPv4 or IPv6 addresses, such as 0.0.0.0,::");
                }
                if (config.listen.addresses.empty())
                    throw std::runtime_error("expected IPv4 or IPv6 addresses, such as 0.0.0.0,::");
            } else if (name == "http_port") {
                config.listen.httpPort = static_cast<int>(Number(value, 0, 65535));
            } else if (name == "https_port") {
                config.listen.httpsPort = static_cast<int>(Number(value, 0, 65535));
            } else if (name == "certificate") {
                config.listen.certificate = value;
            } else if (name == "private_key") {
                config.listen.privateKey = value;
            } else if (name == "threads") {
                config.listen.threads = static_cast<int>(Number(value, 1, 1024));
            } else if (name == "max_connections") {
                config.listen.maxConnections = static_cast<int>(Number(value, 1, 1000000));
            } else if (name == "connections_per_address") {
                config.listen.connectionsPerSource = static_cast<int>(Number(value, 1, 1000000));
            } else if (name == "request_timeout") {
                config.listen.requestTimeout = std::chrono::seconds(Number(value, 1, 3600));
            } else if (name == "proxy_protocol") {
                if (value != "on" && value != "off")
                    throw std::runtime_error("expected on or off");
                config.listen.proxyProtocol = value == "on";
            } else if (name == "operator_address") {
                if (!value.empty() && !IsIpv4Address(value) && !IsIpv6Address(value))
                    throw std::runtime_error("expected an IPv4 or IPv6 address, or nothing");
                config.listen.operatorAddress = value;
            } else if (name == "operator_port") {
                config.listen.operatorPort = static_cast<int>(Number(value, 0, 65535));
            } else if (name == "credential_cache") {
                config.service.credentialLifetime = std::chrono::seconds(Number(value, 0, 3600));
            } else if (name == "realm") {
                if (value.empty() || value.find_first_of("\":\\") != std::string::npos)
                    throw std::runtime_error(
                        "a realm is not empty and has no quote, colon or backslash");
                config.service.realm = value;
            } else if (name == "digest_algorithms") {
                config.service.algorithms.clear();
                for (const std::string& item : List(value)) {
                    auto algorithm = DigestAlgorithmFromName(item);
                    if (!algorithm)
                        throw std::runtime_error("'" + item + "' is neither SHA-256 nor MD5");
                    config.service.algorithms.push_back(*algorithm);
                }
                if (config.service.algorithms.empty())
                    throw std::runtime_error("name SHA-256, MD5 or both");
            } else if (name == "trusted_proxies") {
                auto proxies = TrustedProxies::Parse(value);
                if (!proxies)
                    throw std::runtime_error("expected addresses or networks such as 10.0.0.0/8");
                config.service.proxies = *proxies;
            } else if (name == "update_limit") {
                config.service.updates = Rule(value);
            } else if (name == "echo_limit") {
                config.service.echoes = Rule(value);
            } else if (name == "login_failure_limit") {
                config.service.loginFailures = Rule(value);
            } else if (name == "source_failure_limit") {
                config.service.sourceFailures = Rule(value);
            } else if (name == "nonce_lifetime") {
                config.service.nonceLifetime = std::chrono::seconds(Number(value, 1, 86400));
            } else if (name == "accounts") {
                config.accountsPath = value;
            } else if (name == "redis") {
                if (!ParseRedisAddress(value))
                    throw std::runtime_error("expected HOST:PORT, such as 127.0.0.1:6379");
                config.redis = value;
            } else if (name == "dns_server") {
                if (!IsIpv4Address(value) && !IsIpv6Address(value))
                    throw std::runtime_error("expected the DNS server's IPv4 or IPv6 address");
                config.dns.server = value;
            } else if (name == "dns_port") {
                config.dns.port = static_cast<std::uint16_t>(Number(value, 1, 65535));
            } else if (name == "dns_timeout") {
                config.dns.timeout = std::chrono::seconds(Number(value, 1, 60));
            } else if (name == "zones") {
                // "dyn.example.org,other.example:300": a zone, and its records' TTL if not `ttl`
                config.dns.zones.clear();
                config.dns.zoneTtls.clear();
                for (const std::string& item : List(value)) {
                    const auto colon = item.find(':');
                    const std::string zone = CanonicalHostName(item.substr(0, colon));
                    if (!IsFullyQualifiedHostName(item.substr(0, colon)))
                        throw std::runtime_error("'" + item.substr(0, colon) +
                                                 "' is not a zone name");
                    config.dns.zones.push_back(zone);
                    if (colon != std::string::npos)
                        config.dns.zoneTtls[zone] =
                            static_cast<std::uint32_t>(Number(item.substr(colon + 1), 0, 86400));
                }
            } else if (name == "ttl") {
                config.dns.ttl = static_cast<std::uint32_t>(Number(value, 0, 86400));
            } else if (name == "tsig_key_file") {
                tsigKeyFile = value;
            } else {
                throw std::runtime_error("unknown setting");
            }
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(path + ": " + name + "=" + value + ": " + e.what());
        }
    }
    auto require = [&](bool present, const char* name) {
        if (!present)
            throw std::runtime_error(path + ": the setting " + name + " is missing");
    };
    require(!config.listen.certificate.empty(), "certificate");
    require(!config.listen.privateKey.empty(), "private_key");
    require(!config.dns.server.empty(), "dns_server");
    require(!config.dns.zones.empty(), "zones");
    require(!tsigKeyFile.empty(), "tsig_key_file");
    config.dns.key = ParseTsigKey(ReadTextFile(tsigKeyFile), tsigKeyFile);
    return config;
}

}  // namespace ddns::server
