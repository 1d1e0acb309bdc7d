#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/cookie_jar.h"
#include "core/network.h"

namespace ddns {

// How long each part of a request may take. The user interface waits for the request, so the
// whole of it stays well under 30 seconds.
struct HttpLimits {
    std::chrono::milliseconds connect{8000};  // name resolution and connecting
    std::chrono::milliseconds answer{10000};  // from sending the request to the answer's end
    std::chrono::milliseconds total{25000};   // everything, a retry included
};

// What the address check needs of an HTTP client: one GET, its body or a failure.
class AddressEcho {
public:
    virtual ~AddressEcho() = default;
    // The body of a successful answer; nullopt for every failure.
    virtual std::optional<std::string> Get(const std::string& url) = 0;
};

// A small HTTP/1.1 client for the address echo. It sends exactly the request the service has
// always seen, follows no redirect, keeps cookies and the connection for the next request.
class HttpClient : public AddressEcho {
public:
    explicit HttpClient(Connector& connector, HttpLimits limits = {},
                        const MonotonicClock& clock = SteadyClock())
        : connector_(connector), limits_(limits), clock_(clock) {}

    std::optional<std::string> Get(const std::string& url) override;

private:
    struct Target {
        std::string host;
        int port = 80;
        std::string path;
    };
    static std::optional<Target> ParseUrl(const std::string& url);
    std::string Request(const Target& target) const;

    enum class Outcome { Answered, EndedBeforeAnswer, Failed };
    Outcome Exchange(const Target& target, Deadline deadline, std::optional<std::string>& body);

    Connector& connector_;
    HttpLimits limits_;
    const MonotonicClock& clock_;
    CookieJar cookies_;
    std::unique_ptr<Connection> connection_;
    std::string connectedTo_;
};

}  // namespace ddns
