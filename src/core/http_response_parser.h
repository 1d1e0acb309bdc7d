// Reads an HTTP answer from its bytes as they arrive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ddns {

struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool closeDelimited = false;  // the body ended with the connection

    // The first header of that name, compared without regard to letter case.
    std::optional<std::string> Header(std::string_view name) const;
    bool AsksToClose() const;
};

// Takes an HTTP/1.1 answer as its bytes arrive: skips "100 Continue", delimits the body by
// Content-Length, chunked coding or the end of the connection, and keeps the body's bytes as
// they are. Anything malformed is an error, never a guess.
class HttpResponseParser {
public:
    enum class State { NeedMore, Done, Error };

    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

    State Feed(std::string_view data);
    // The peer closed the connection: ends a body that runs to the close, fails anything else.
    State Finish();

    State state() const { return state_; }
    bool headersComplete() const { return phase_ > Phase::Headers; }
    const HttpResponse& response() const { return response_; }
    const std::string& error() const { return error_; }

private:
    enum class Phase {
        Headers,
        FixedBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        CloseBody,
        End
    };

    State Run();
    State Fail(std::string why);
    bool TakeLine(std::string& line);
    // Moves up to `remaining_` waiting bytes into the body; true once none remain.
    bool TakeBody();
    State ParseHeaderBlock(const std::string& block);
    State StartBody();

    std::string buffer_;
    std::size_t pos_ = 0;
    Phase phase_ = Phase::Headers;
    State state_ = State::NeedMore;
    HttpResponse response_;
    std::size_t remaining_ = 0;
    std::size_t trailerBytes_ = 0;
    std::string error_;
};

}  // namespace ddns
