// Reads an HTTP answer from its bytes as they arrive.
#include "core/http_response_parser.h"

#include "common/ascii_text.h"

#include <algorithm>
#include <limits>

namespace ddns {
namespace {

// A decimal or hexadecimal count with an overflow check; nullopt for anything else.
std::optional<std::size_t> ParseCount(std::string_view s, unsigned base) {
    // Sixteen characters are enough for every 64-bit count in hexadecimal; leading zeros count
    // towards them.
    if (s.empty() || s.size() > 16) {
        return std::nullopt;
    }
    std::size_t value = 0;
    for (char c : s) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f')
            digit = static_cast<unsigned>(LowerAscii(c) - 'a' + 10);
        else
            return std::nullopt;
        // Checks value * base + digit against the maximum without computing it. With a 32-bit
        // size_t, 429496729 may still take the digit 5, as (4294967295 - 5) / 10 is 429496729, but
        // not 6, which gives 429496728.
        if (value > (std::numeric_limits<std::size_t>::max() - digit) / base) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    return value;
}

}  // namespace

// The first header of that name wins, in any letter case; the value is returned as a copy.
std::optional<std::string> HttpResponse::Header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (SameTextAscii(n, name)) {
            return v;
        }
    }
    return std::nullopt;
}

// Looks through all headers instead of asking Header, which would stop at the first: a "close" in
// a second Connection line counts too.
bool HttpResponse::AsksToClose() const {
    for (const auto& [n, v] : headers) {
        if ((SameTextAscii(n, "Connection") || SameTextAscii(n, "Proxy-Connection")) &&
            SameTextAscii(TrimBlanks(v), "close")) {
            return true;
        }
    }
    return false;
}

// An error is final: with state_ set, later calls of Feed and Finish return it unchanged. The
// returned state lets callers fail and leave in one statement.
HttpResponseParser::State HttpResponseParser::Fail(std::string why) {
    error_ = std::move(why);
    phase_ = Phase::End;
    return state_ = State::Error;
}

// Without a line feed in the buffer nothing is consumed, so the same line is tried again once more
// bytes are there. A bare line feed ends a line as well as CR LF does.
bool HttpResponseParser::TakeLine(std::string& line) {
    const auto end = buffer_.find('\n', pos_);
    if (end == std::string::npos) {
        return false;
    }
    line.assign(buffer_, pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    pos_ = end + 1;
    return true;
}

// The bytes may be cut anywhere: what Run cannot use yet stays in the buffer from pos_ on. After
// Done or Error further bytes are ignored.
HttpResponseParser::State HttpResponseParser::Feed(std::string_view data) {
    if (state_ != State::NeedMore) {
        return state_;
    }
    buffer_.erase(0, pos_);  // what was consumed, interim answers included, is gone
    pos_ = 0;
    buffer_.append(data);
    return Run();
}

HttpResponseParser::State HttpResponseParser::Finish() {
    if (state_ != State::NeedMore) {
        return state_;
    }
    // A body with neither length nor chunks ends with the connection, so here the close means
    // success. In every other unfinished phase it is an error, such as 12 bytes received of a
    // Content-Length of 20.
    if (phase_ == Phase::CloseBody) {
        response_.closeDelimited = true;
        phase_ = Phase::End;
        return state_ = State::Done;
    }
    return Fail(phase_ == Phase::Headers && buffer_.empty() ? "closed before an answer"
                                                            : "closed in the middle of the answer");
}

// Expects a block that ends with its blank line, as Run cuts it; so each search for a line feed
// below finds one. NeedMore as the result only means that no error was found.
HttpResponseParser::State HttpResponseParser::ParseHeaderBlock(const std::string& block) {
    response_ = HttpResponse{};
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < block.size()) {
        auto lineEnd = block.find('\n', lineStart);
        std::string_view line(block.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty()) {
            break;  // the blank line that ends the block
        }
        if (first) {
            first = false;
            // HTTP/1.x SP 3DIGIT [SP reason]
            if (line.size() < 12 || !line.starts_with("HTTP/1.") || line[8] != ' ' ||
                (line.size() > 12 && line[12] != ' ')) {
                return Fail("bad status line");
            }
            // The three digits stand at offsets 9 to 11, after "HTTP/1.x ". Something like "099"
            // parses as 99 and is refused.
            auto status = ParseCount(line.substr(9, 3), 10);
            if (!status || *status < 100) {
                return Fail("bad status code");
            }
            response_.status = static_cast<int>(*status);
            continue;
        }
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (response_.headers.empty()) {
                return Fail("continuation without a header");
            }
            // A folded line continues the header before it: "X: a" followed by "   b" gives the
            // value "a b".
            response_.headers.back().second += " " + std::string(TrimBlanks(line));
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            return Fail("bad header line");
        }
        response_.headers.emplace_back(std::string(TrimBlanks(line.substr(0, colon))),
                                       std::string(TrimBlanks(line.substr(colon + 1))));
    }
    return State::NeedMore;
}

HttpResponseParser::State HttpResponseParser::StartBody() {
    const int status = response_.status;
    // These answers have no body whatever their headers say; waiting for a Content-Length given
    // with a 304 would hang until the deadline.
    if (status < 200 || status == 204 || status == 304) {
        phase_ = Phase::End;
        return state_ = State::Done;
    }
    bool chunked = false;
    std::optional<std::size_t> length;
    for (const auto& [name, value] : response_.headers) {
        if (SameTextAscii(name, "Transfer-Encoding")) {
            std::string_view codings = TrimBlanks(value);
            // The last coding in the list frames the body, so only the text after the last comma
            // is compared.
            const auto comma = codings.rfind(',');
            chunked = SameTextAscii(
                TrimBlanks(comma == codings.npos ? codings : codings.substr(comma + 1)), "chunked");
            if (!chunked) {
                return Fail("unknown transfer coding");
            }
        } else if (SameTextAscii(name, "Content-Length")) {
            auto parsed = ParseCount(TrimBlanks(value), 10);
            // A repeated length is accepted when it agrees: 5 and 5 pass, 5 and 6 fail.
            if (!parsed || (length && *length != *parsed)) {
                return Fail("bad or conflicting Content-Length");
            }
            length = parsed;
        }
    }
    // Chunks take precedence over a Content-Length, which is then not used at all.
    if (chunked) {
        phase_ = Phase::ChunkSize;
    } else if (length) {
        if (*length > kMaxBodyBytes) {
            return Fail("body too large");
        }
        remaining_ = *length;
        phase_ = Phase::FixedBody;
    } else {
        phase_ = Phase::CloseBody;
    }
    return State::NeedMore;
}

// Takes what is there, up to remaining_, and returns true once nothing is missing. A length of 0
// is complete at once, without further bytes.
bool HttpResponseParser::TakeBody() {
    const std::size_t take = std::min(remaining_, buffer_.size() - pos_);
    response_.body.append(buffer_, pos_, take);
    pos_ += take;
    remaining_ -= take;
    return remaining_ == 0;
}

// Each turn handles one phase and goes on while the buffer allows it, so a single Feed can carry
// an answer from headers to Done. NeedMore leaves phase_ and pos_ where the next Feed resumes.
HttpResponseParser::State HttpResponseParser::Run() {
    std::string line;
    while (true) {
        switch (phase_) {
            case Phase::Headers: {
                auto end = buffer_.find("\n\r\n", pos_);
                auto bare = buffer_.find("\n\n", pos_);
                // The earlier of the two blank-line forms ends the block, and the block includes
                // it. npos is the largest size_t, so std::min drops a form that was not found.
                std::size_t blockEnd = std::min(end == std::string::npos ? end : end + 3,
                                                bare == std::string::npos ? bare : bare + 2);
                if (blockEnd == std::string::npos) {
                    if (buffer_.size() - pos_ > kMaxHeaderBytes) {
                        return Fail("header section too long");
                    }
                    return State::NeedMore;
                }
                // The check above bounds a block still growing; this one catches a long block that
                // arrived complete.
                if (blockEnd - pos_ > kMaxHeaderBytes) {
                    return Fail("header section too long");
                }
                const std::string block = buffer_.substr(pos_, blockEnd - pos_);
                pos_ = blockEnd;
                if (ParseHeaderBlock(block) == State::Error) {
                    return state_;
                }
                if (response_.status == 100) {
                    continue;  // an interim answer: the real one follows
                }
                if (StartBody() != State::NeedMore) {
                    return state_;
                }
                break;
            }
            case Phase::FixedBody:
                if (!TakeBody()) {
                    return State::NeedMore;
                }
                phase_ = Phase::End;
                return state_ = State::Done;
            case Phase::ChunkSize: {
                if (!TakeLine(line)) {
                    // A size line without its end may not grow the buffer without bound.
                    return buffer_.size() - pos_ > 1024 ? Fail("bad chunk size") : State::NeedMore;
                }
                // A chunk extension after the semicolon is ignored: "1a;name=x" gives 1a, which is
                // 26 bytes.
                std::string_view size =
                    TrimBlanks(std::string_view(line).substr(0, line.find(';')));
                auto parsed = ParseCount(size, 16);
                // The body never exceeds kMaxBodyBytes, so the subtraction cannot wrap, and no sum
                // of sizes is needed that could overflow.
                if (!parsed || *parsed > kMaxBodyBytes - response_.body.size()) {
                    return Fail("bad chunk size");
                }
                remaining_ = *parsed;
                phase_ = remaining_ == 0 ? Phase::Trailers : Phase::ChunkData;
                break;
            }
            case Phase::ChunkData:
                if (!TakeBody()) {
                    return State::NeedMore;
                }
                phase_ = Phase::ChunkDataEnd;
                break;
            case Phase::ChunkDataEnd:
                if (!TakeLine(line)) {
                    return buffer_.size() - pos_ > 2 ? Fail("chunk without its line end")
                                                     : State::NeedMore;
                }
                // Text before the line end means the data ran past the announced size: a chunk of
                // size 5 with "abcdefg" leaves "fg" here.
                if (!line.empty()) {
                    return Fail("chunk longer than its size");
                }
                phase_ = Phase::ChunkSize;
                break;
            case Phase::Trailers:
                if (!TakeLine(line)) {
                    return trailerBytes_ + buffer_.size() - pos_ > kMaxHeaderBytes
                               ? Fail("trailers too long")
                               : State::NeedMore;
                }
                // Trailer lines are counted and dropped, not added to the headers. The count runs
                // on across calls, with 2 for each line end, so many short lines meet the bound
                // too.
                trailerBytes_ += line.size() + 2;
                if (trailerBytes_ > kMaxHeaderBytes) {
                    return Fail("trailers too long");
                }
                if (line.empty()) {
                    phase_ = Phase::End;
                    return state_ = State::Done;
                }
                break;
            case Phase::CloseBody:
                // Checked before appending, so the body stays within its bound. This phase then
                // waits for more each time; only Finish can complete it.
                if (buffer_.size() - pos_ > kMaxBodyBytes - response_.body.size()) {
                    return Fail("body too large");
                }
                response_.body.append(buffer_, pos_, std::string::npos);
                pos_ = buffer_.size();
                return State::NeedMore;
            case Phase::End:
                return state_;
        }
        // With everything consumed, the buffer is emptied at once; a partly consumed one is
        // trimmed by the next Feed.
        if (pos_ > 0 && pos_ == buffer_.size()) {
            buffer_.clear();
            pos_ = 0;
        }
    }
}

}  // namespace ddns
