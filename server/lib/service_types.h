// The request, the answer, the log's facts and the settings that the service's parts and its
// HTTP front pass to each other, apart from any HTTP library.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lib/client_address.h"
#include "lib/digest.h"
#include "lib/rate_limiter.h"

namespace ddns::server {

struct ServiceRequest {
    std::string method;
    std::string target;  // path and query, as sent: what a digest login signs
    std::string query;   // the query without "?"
    std::string body;
    std::string peer;                            // the connecting address
    std::map<std::string, std::string> headers;  // names in lower case

    std::string Header(const std::string& lowerName) const {
        const auto it = headers.find(lowerName);
        return it == headers.end() ? std::string{} : it->second;
    }
};

// What the request log says about a request beyond its method, path and status, as the
// request gave it: the log makes it safe.
struct LogFacts {
    std::string client;
    std::string account;
    std::string hosts;
    std::string address;
    std::string result;
};

struct ServiceResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    LogFacts log;
    bool logged = false;  // the service wrote the log line itself, in the order DNS applied it
    bool quiet = false;   // too common to log line by line; the metrics count it
};

// A plain-text answer.
inline ServiceResponse TextAnswer(int status, std::string body, LogFacts log) {
    return {
        status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body), std::move(log)};
}

struct ServiceSettings {
    std::string realm = "ddns";
    std::vector<DigestAlgorithm> algorithms{DigestAlgorithm::Sha256, DigestAlgorithm::Md5};
    TrustedProxies proxies;
    RateLimiter::Rule updates{30, std::chrono::seconds(3600)};
    RateLimiter::Rule loginFailures{10, std::chrono::seconds(900)};   // per account and source
    RateLimiter::Rule sourceFailures{50, std::chrono::seconds(900)};  // per source
    std::chrono::seconds nonceLifetime{300};
    std::size_t nonceCapacity = 100000;
    std::size_t maxHostsPerRequest = 20;
    RateLimiter::Rule echoes{600, std::chrono::seconds(60)};  // per source, this instance alone
    // Basic logins verified lately, held while they come again within this; 0 s keeps none.
    std::chrono::seconds credentialLifetime{600};
    std::size_t credentialCapacity = 100000;
    // The key of the credential cache's hashes; the same for instances that share a cache.
    // Empty: a random key of this process.
    std::string credentialKey;
};

}  // namespace ddns::server
