// The service's one configuration file, "name=value" lines.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "lib/dns_updater.h"
#include "lib/service_types.h"

namespace ddns::server {

// Where and how the HTTP side listens.
struct ListenSettings {
    std::vector<std::string> addresses{"0.0.0.0", "::"};  // IPv6 ones take IPv6 only
    int httpPort = 80;                                    // the address echo; 0: any free port
    int httpsPort = 443;
    std::string certificate;
    std::string privateKey;
    int threads = 16;  // run the rules (logins, DNS); no connection ever holds one while it sends
    int maxConnections = 4096;
    // Per IPv4 address or IPv6 /64; trusted proxies are exempt. 200 sources at their cap leave
    // places for everyone else.
    int connectionsPerSource = 16;
    std::chrono::seconds requestTimeout{10};  // for a whole request, head and body
    // Connections from trusted proxies begin with a PROXY protocol header naming the client.
    bool proxyProtocol = false;
    // "/health" and "/metrics", on plain HTTP; no address: not served.
    std::string operatorAddress = "127.0.0.1";
    int operatorPort = 9180;
};

// The service's one configuration file, "name=value" lines.
struct ServerConfig {
    ListenSettings listen;
    ServiceSettings service;
    DnsUpdater::Settings dns;
    std::string accountsPath = "/etc/varkel-ddns-server/accounts";
    std::string redis;  // "HOST:PORT" of the store several instances share; empty: memory

    // Throws std::runtime_error naming the line and what is wrong with it.
    static ServerConfig Load(const std::string& path);
};

}  // namespace ddns::server
