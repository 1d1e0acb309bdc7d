/*
 * Drives the response parser from raw bytes and compares its state, status, body and error text.
 * One table covers how the end of a body is found (by length, by chunks, by the connection
 * closing, or by a status that has no body) and which malformed answers are refused. Parse runs
 * each row through a fresh parser, whole and then byte by byte, because the result must not depend
 * on how the network split the data. A second test covers the header lookups on a finished answer.
 */
#include "core/http_response_parser.h"

#include <gtest/gtest.h>

namespace ddns {
namespace {

using State = HttpResponseParser::State;

struct Case {
    const char* label;
    std::string wire;
    bool closeAtEnd;  // the server closes after the bytes
    State expected;
    int status;
    std::string body;
};

// Feeds the bytes whole and one by one; both must agree.
struct Parsed {
    State state;
    HttpResponse response;
    std::string error;
};

// Feeds everything even after the parser is done, so bytes past the end of the answer, such as
// "EXTRA" after a three-byte body, must change nothing.
Parsed Parse(const std::string& wire, bool close, bool byteByByte) {
    HttpResponseParser parser;
    if (byteByByte) {
        // The view points at the loop's own c, which is gone after the step, so the parser has to
        // keep its own copy of whatever it still needs.
        for (char c : wire)
            parser.Feed(std::string_view(&c, 1));
    } else {
        parser.Feed(wire);
    }
    // An answer with neither length nor chunks is settled by Finish; until then "1.2" stays
    // NeedMore. With a length of 9 and two bytes received, the same call has to give an error.
    if (close)
        parser.Finish();
    return {parser.state(), parser.response(), parser.error()};
}

TEST(HttpResponseParser, DelimitsBodiesAndRefusesMalformedAnswers) {
    // Chunk sizes are hexadecimal, so "A" announces ten bytes, and the ";a=b" after a size is
    // skipped. ffffffffffffffff still fits 64 bits and ffffffffffffffff1 does not, yet both are
    // refused. The last row has no line end in its 70000 letters and must fail without a close, so
    // the parser has to cap the header it holds.
    const Case cases[] = {
        {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcEXTRA", false,
         State::Done, 200, "abc"},
        {"bare LF lines", "HTTP/1.1 200 OK\nContent-Length: 2\n\nab", false, State::Done, 200,
         "ab"},
        {"no reason phrase", "HTTP/1.0 200\r\nContent-Length: 0\r\n\r\n", false, State::Done, 200,
         ""},
        {"to the close", "HTTP/1.1 200 OK\r\n\r\n1.2.3.4\r\n", true, State::Done, 200,
         "1.2.3.4\r\n"},
        {"to the close, still open", "HTTP/1.1 200 OK\r\n\r\n1.2", false, State::NeedMore, 200,
         "1.2"},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, chunked\r\n\r\n"
         "2;a=b\r\nab\r\nA\r\n0123456789\r\n0\r\nX: y\r\n\r\n",
         false, State::Done, 200, "ab0123456789"},
        {"chunked wins over length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: "
         "chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n",
         false, State::Done, 200, "z"},
        {"continue then answer",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nX: 1\r\n\r\nHTTP/1.1 201 "
         "Created\r\nContent-Length: 1\r\n\r\nq",
         false, State::Done, 201, "q"},
        {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false,
         State::Done, 204, ""},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", false, State::Done, 304, ""},
        {"other 1xx is an answer", "HTTP/1.1 101 Switching\r\n\r\n", false, State::Done, 101, ""},
        {"folded header", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\nContent-Length: 0\r\n\r\n", false,
         State::Done, 200, ""},
        {"bad version", "HTTP/2.0 200 OK\r\n\r\n", false, State::Error, 0, ""},
        {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", false, State::Error, 0, ""},
        {"status below 100", "HTTP/1.1 099 Low\r\n\r\n", false, State::Error, 0, ""},
        {"no space after status", "HTTP/1.1 200OK\r\n\r\n", false, State::Error, 0, ""},
        {"header without colon", "HTTP/1.1 200 OK\r\nBroken\r\n\r\n", false, State::Error, 200, ""},
        {"conflicting lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, State::Error,
         200, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, State::Error,
         200, ""},
        {"overflowing length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
         false, State::Error, 200, ""},
        {"overflowing chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff1\r\n", false,
         State::Error, 200, ""},
        {"huge chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n",
         false, State::Error, 200, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         State::Error, 200, ""},
        {"chunk longer than said",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n", false,
         State::Error, 200, ""},
        {"unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false,
         State::Error, 200, ""},
        {"short body at close", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab", true,
         State::Error, 200, "ab"},
        {"closed before a byte", "", true, State::Error, 0, ""},
        {"headers never end", "HTTP/1.1 200 OK\r\n" + std::string(70000, 'a'), false, State::Error,
         0, ""},
    };
    for (const auto& c : cases) {
        for (bool byteByByte : {false, true}) {
            const auto [state, response, error] = Parse(c.wire, c.closeAtEnd, byteByByte);
            EXPECT_EQ(state, c.expected)
                << c.label << (byteByByte ? " (bytes)" : "") << ": " << error;
            // Checks both directions: NeedMore and Done leave the text empty, and Error must fill
            // it.
            EXPECT_EQ(error.empty(), state != State::Error) << c.label << ": a failure says why";
            // In an Error row the status and body columns are not compared; they count for the
            // other states.
            if (state != State::Error) {
                EXPECT_EQ(response.status, c.status) << c.label;
                EXPECT_EQ(response.body, c.body) << c.label;
            }
        }
    }
}

TEST(HttpResponse, FindsHeadersAndTheCloseRequestInAnyCase) {
    HttpResponseParser parser;
    // Names and the value match in any letter case, and the blanks around "cLoSe" must not spoil
    // the match. A Proxy-Connection header is enough to ask for the close.
    parser.Feed(
        "HTTP/1.1 200 OK\r\nlocation: x\r\nPROXY-CONNECTION:  cLoSe \r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(parser.response().Header("Location"), "x");
    EXPECT_TRUE(parser.response().AsksToClose());
    HttpResponseParser other;
    other.Feed("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n");
    EXPECT_FALSE(other.response().AsksToClose());
}

}  // namespace
}  // namespace ddns
