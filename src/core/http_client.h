// The address echo's HTTP client, over a connector, within its bounds.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/cookie_jar.h"
#include "core/network.h"

namespace ddns {

// How long each part of a request may take; the whole stays well under 30 seconds.
struct HttpLimits {
    std::chrono::milliseconds connect{8000};  // name resolution and connecting
    std::chrono::milliseconds answer{10000};  // from sending the request to the answer's end
    std::chrono::milliseconds total{25000};   // everything, a retry included
};

// The body of a successful answer, or why there is none.
struct EchoAnswer {
    enum class Failure {
        None,
        NoAnswer,     // no connection, or it ended before a whole answer
        TimedOut,     // a bound was reached first
        ErrorStatus,  // an answer that is not a success (an error status, a redirect)
    };
    std::optional<std::string> body;
    Failure failure = Failure::None;

    EchoAnswer() = default;
    EchoAnswer(std::string text) : body(std::move(text)) {}  // NOLINT: an answer is its body
    EchoAnswer(Failure why) : failure(why) {}                // NOLINT: a failure is its reason
};

// What the address check needs of an HTTP client: one GET, its body or a failure.
class AddressEcho {
public:
    virtual ~AddressEcho() = default;
    virtual EchoAnswer Get(const std::string& url) = 0;
};

// A small HTTP/1.1 client for the address echo. It sends exactly the request the service has
// always seen, follows no redirect, keeps cookies and the connection for the next request.
// While it waits, `wait` keeps the user interface alive.
class HttpClient : public AddressEcho {
public:
    HttpClient(Connector& connector, NetworkWait& wait, HttpLimits limits = {},
               const MonotonicClock& clock = SteadyClock())
        : connector_(connector), wait_(wait), limits_(limits), clock_(clock) {}

    EchoAnswer Get(const std::string& url) override;
    // Goes on where `earlier` stopped, with its cookies and its open connection, as if this
    // client had made its requests. `earlier` is left with neither.
    void TakeSession(HttpClient& earlier);

private:
    struct Target {
        std::string host;
        int port = 80;
        std::string path;
    };
    static std::optional<Target> ParseUrl(const std::string& url);
    std::string Request(const Target& target) const;

    enum class Outcome { Answered, EndedBeforeAnswer, Failed };
    Outcome Exchange(const Target& target, Deadline answerDeadline, EchoAnswer& answer);

    Connector& connector_;
    NetworkWait& wait_;
    HttpLimits limits_;
    const MonotonicClock& clock_;
    CookieJar cookies_;
    std::unique_ptr<Connection> connection_;
    std::string connectedTo_;
};

}  // namespace ddns
