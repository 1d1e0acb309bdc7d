// The address echo's HTTP client, over a connector, within its bounds.
#include "core/http_client.h"

#include "common/ascii_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/http_response_parser.h"

namespace ddns {
namespace {

// Success by the status and the Location header: the body, or a failure.
EchoAnswer TakeAnswer(const HttpResponse& response) {
    // A Location header decides before the status does, so even a 200 that carries one yields no
    // body.
    if (response.Header("Location")) {
        return EchoAnswer::Failure::ErrorStatus;
    }
    // The body here is present but empty, which differs from a failure, where `body` is nullopt.
    if (response.status == 204) {
        return std::string{};
    }
    if (response.status >= 200 && response.status < 300) {
        return response.body;
    }
    return EchoAnswer::Failure::ErrorStatus;
}

}  // namespace

std::optional<HttpClient::Target> HttpClient::ParseUrl(const std::string& url) {
    constexpr std::string_view kScheme = "http://";
    if (url.size() <= kScheme.size() ||
        !SameTextAscii(std::string_view(url).substr(0, kScheme.size()), kScheme)) {
        return std::nullopt;
    }
    const auto hostStart = kScheme.size();
    const auto pathStart = std::min(url.find('/', hostStart), url.size());
    std::string authority = url.substr(hostStart, pathStart - hostStart);
    Target target;
    target.path = pathStart < url.size() ? url.substr(pathStart) : "/";
    const auto colon = authority.rfind(':');
    // A last colon with a ']' after it lies inside a bracketed IPv6 address: "[::1]" has no port,
    // while "[::1]:8080" is cut at the colon behind the bracket.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        // One to five digits keep std::stoi from throwing, for text as for overflow; 99999 still
        // passes here and falls to the range check below.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        target.port = std::stoi(port);
        authority.resize(colon);
    }
    if (authority.empty() || target.port <= 0 || target.port > 65535) {
        return std::nullopt;
    }
    target.host = authority;
    return target;
}

std::string HttpClient::Request(const Target& target) const {
    std::string request = "GET " + target.path + " HTTP/1.1\r\n";
    request += "Host: " + target.host +
               (target.port == 80 ? "" : ":" + std::to_string(target.port)) + "\r\n";
    request += "Accept: text/html, */*\r\n";
    // Bodies are handed on as they arrive, with no decoding, so the server is asked not to
    // compress them.
    request += "Accept-Encoding: identity\r\n";
    request += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    const std::string cookie = cookies_.HeaderFor(target.host, target.path, false);
    if (!cookie.empty()) {
        request += "Cookie: " + cookie + "\r\n";
    }
    request += "\r\n";
    return request;
}

// `answer` is set only for Answered. After the other outcomes Get drops the connection, since the
// rest of a broken answer could be read as the start of the next one.
HttpClient::Outcome HttpClient::Exchange(const Target& target, Deadline answerDeadline,
                                         EchoAnswer& answer) {
    // Only a connection that ended before the answer began earns a retry; one that stayed
    // silent until the deadline is a failure, or a silent server would be asked twice.
    auto ended = [&](bool anyByte) {
        return anyByte || clock_.Now() >= answerDeadline ? Outcome::Failed
                                                         : Outcome::EndedBeforeAnswer;
    };
    if (!connection_->SendAll(Request(target), answerDeadline, wait_)) {
        return ended(false);
    }
    HttpResponseParser parser;
    std::array<char, 4096> buffer;
    bool anyByte = false;
    while (parser.state() == HttpResponseParser::State::NeedMore) {
        // A server that never stops sending (interim answers, trailers) meets the deadline too.
        if (clock_.Now() >= answerDeadline) {
            return Outcome::Failed;
        }
        const long n = connection_->Receive(buffer.data(), buffer.size(), answerDeadline, wait_);
        // Only a result of 0 goes through Finish, which can complete a body that lasts until the
        // close; after a negative one such a body stays unfinished and the exchange fails.
        if (n < 0) {
            break;
        }
        if (n == 0) {
            parser.Finish();
            break;
        }
        anyByte = true;
        parser.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    // Cookies are stored before the answer is judged, so an error status, or a body that breaks
    // off, still leaves its cookies for the next request.
    if (parser.headersComplete()) {
        for (const auto& [name, value] : parser.response().headers) {
            if (SameTextAscii(name, "Set-Cookie") || SameTextAscii(name, "Set-Cookie2")) {
                cookies_.Store(value, target.host, target.path);
            }
        }
    }
    if (parser.state() != HttpResponseParser::State::Done) {
        return ended(anyByte);
    }
    const HttpResponse& response = parser.response();
    // Either the close itself ended this body or the server announced one, so the connection
    // cannot carry another request.
    if (response.closeDelimited || response.AsksToClose()) {
        connection_.reset();
    }
    answer = TakeAnswer(response);
    return Outcome::Answered;
}

EchoAnswer HttpClient::Get(const std::string& url) {
    const auto target = ParseUrl(url);
    if (!target) {
        return EchoAnswer::Failure::NoAnswer;
    }
    // Both attempts share this deadline. If a kept connection ends after 9 seconds and connecting
    // anew takes 8, the second answer is due at min(25, 17 + 10) = 25, so it gets 8 seconds
    // instead of 10.
    const Deadline deadline = clock_.Now() + limits_.total;
    // Why a request gave up: it met the bound it was given, or it was refused or cut short.
    auto failure = [&](Deadline bound) {
        return clock_.Now() >= bound ? EchoAnswer::Failure::TimedOut
                                     : EchoAnswer::Failure::NoAnswer;
    };
    const std::string key = target->host + ":" + std::to_string(target->port);
    bool reused = connection_ && connectedTo_ == key && !connection_->IsStale();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!reused) {
            const Deadline connectBy = std::min(deadline, clock_.Now() + limits_.connect);
            connection_ = connector_.Connect(target->host, target->port, connectBy, wait_);
            connectedTo_ = key;
            if (!connection_) {
                return failure(connectBy);
            }
        }
        const auto answerBy = std::min(deadline, clock_.Now() + limits_.answer);
        EchoAnswer answer;
        const Outcome outcome = Exchange(*target, answerBy, answer);
        if (outcome == Outcome::Answered) {
            return answer;
        }
        connection_.reset();
        // A kept connection that the server closed or reset meanwhile gets one fresh try.
        if (!(reused && outcome == Outcome::EndedBeforeAnswer)) {
            return failure(answerBy);
        }
        reused = false;
    }
    return EchoAnswer::Failure::NoAnswer;
}

// The exchanges leave `earlier` with an empty jar and key; a plain move would not promise that.
// The moved unique_ptr is null by itself, so the next Get on `earlier` connects anew. A connection
// this client still held is destroyed by the assignment.
void HttpClient::TakeSession(HttpClient& earlier) {
    cookies_ = std::exchange(earlier.cookies_, {});
    connection_ = std::move(earlier.connection_);
    connectedTo_ = std::exchange(earlier.connectedTo_, {});
}

}  // namespace ddns
