/*
 * Drives the HTTP client over real loopback sockets against a scripted server, and then the
 * address check on top of that client. A typical test queues the server's actions, calls Get, and
 * compares the body, the recorded request heads and the count of accepted connections. That count
 * is how the tests tell a reused connection from a new one. A missing body stands for a failed
 * request, while an empty string is a success without content. The server handles one connection
 * at a time, so a second client gets its turn only after the first connection has ended.
 */
#include "core/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/address_check.h"
#include "core/delivery_target.h"
#include "integration/raw_server.h"
#include "platform/posix/tcp_connector_posix.h"
#include "settings/settings_names.h"
#include "unit/fake_hive.h"
#include "unit/plain_wait.h"

namespace ddns::test {
namespace {

using ::testing::ElementsAre;
using Kind = RawServer::Action::Kind;

// The length is counted from the body, so embedded NUL bytes survive. Whatever is passed as extra
// must be whole header lines, each with its own CRLF, because the blank line that ends the head
// follows at once.
std::string Ok(const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
           "\r\n" + body;
}

// Requests are compared as whole strings, so header order, spelling and spacing all count. Without
// a cookie the Cookie line is left out altogether rather than sent empty.
std::string ExpectedRequest(int port, const std::string& cookie = "") {
    return "GET /c/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
           (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
}

class HttpClientTest : public ::testing::Test {
protected:
    // The client works with this very wait object: tests read its slice count after a call and
    // swap its goOn between construction and Get. Members are destroyed in reverse order, so the
    // client ends before the wait, the connector and the server.
    RawServer server;
    TcpConnector connector;
    PlainWait wait;
    // The limits are short so that a silent server costs a test seconds at most. The middle one,
    // 1500 ms, is the answer bound that the slice count in the time-out test is worked out from.
    HttpClient client{connector, wait,
                      HttpLimits{std::chrono::milliseconds(2000), std::chrono::milliseconds(1500),
                                 std::chrono::milliseconds(4000)}};
};

TEST_F(HttpClientTest, SendsExactlyTheKnownRequest) {
    // The action has to be queued before Get, because a request that meets an empty queue is
    // answered by closing the connection.
    server.Queue({Kind::Reply, Ok("1.2.3.4")});
    EXPECT_EQ(client.Get(server.Url()).body, "1.2.3.4");
    // One matcher for the whole list also proves that a single request was sent.
    EXPECT_THAT(server.Requests(), ElementsAre(ExpectedRequest(server.port())));
}

// The echo tells the public IPv4 address: it never goes over IPv6, even to a host that has
// nothing else.
TEST_F(HttpClientTest, ConnectsOverIpv4Only) {
    const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(v6, 0);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof local;
    // The port is still zero here, so the kernel picks a free one, and getsockname below reads it
    // back.
    ASSERT_EQ(::bind(v6, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(::listen(v6, 4), 0);
    ASSERT_EQ(::getsockname(v6, reinterpret_cast<sockaddr*>(&local), &length), 0);
    const int port = ntohs(local.sin6_port);
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // A listener really waits on this port, so the null result cannot be put down to a closed
    // port.
    EXPECT_EQ(connector.Connect("::1", port, deadline, wait), nullptr);
    ::close(v6);
    // The same connector and deadline do reach an IPv4 address, which rules out a connector that
    // fails for everything.
    EXPECT_NE(connector.Connect("127.0.0.1", server.port(), deadline, wait), nullptr);
}

struct AnswerCase {
    const char* label;
    std::string answer;
    // An empty optional means the client must reject the answer; an empty string, as for 204,
    // means it accepts one without content.
    std::optional<std::string> body;
};

TEST_F(HttpClientTest, TakesEachAnswerByItsStatus) {
    const AnswerCase cases[] = {
        {"200", Ok("5.6.7.8\n"), "5.6.7.8\n"},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", ""},
        {"200 with Location", Ok("1.1.1.1", "Location: http://elsewhere/\r\n"), std::nullopt},
        {"302", "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 0\r\n\r\n",
         std::nullopt},
        {"304", "HTTP/1.1 304 Not Modified\r\n\r\n", std::nullopt},
        {"401",
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: "
         "1\r\n\r\nx",
         std::nullopt},
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnot", std::nullopt},
        {"500", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", std::nullopt},
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\n" + Ok("9.9.9.9"), "9.9.9.9"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
         "chunked\r\n\r\n4;x=y\r\n1.2.\r\n3\r\n3.4\r\n0\r\nT: 1\r\n\r\n",
         "1.2.3.4"},
        {"bytes unchanged", Ok(std::string("\x01\xff\r\n \0x", 7)),
         std::string("\x01\xff\r\n \0x", 7)},
    };
    // The cases share one client, so bytes left unread on a kept connection would spoil the case
    // that follows.
    for (const auto& c : cases) {
        server.Queue({Kind::Reply, c.answer});
        EXPECT_EQ(client.Get(server.Url()).body, c.body) << c.label;
    }
    EXPECT_EQ(server.Requests().size(), std::size(cases))
        << "one request each; no redirect followed";
}

TEST_F(HttpClientTest, ABodyToTheCloseAndMalformedAnswersEndTheConnection) {
    // With neither a length nor chunks, the body can only end where the connection does.
    server.Queue({Kind::ReplyThenClose, "HTTP/1.1 200 OK\r\n\r\n10.0.0.1"});
    EXPECT_EQ(client.Get(server.Url()).body, "10.0.0.1");
    // The two lengths disagree, so the answer is refused even though the five bytes sent would
    // satisfy the first.
    server.Queue({Kind::ReplyThenClose,
                  "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n12345"});
    EXPECT_EQ(client.Get(server.Url()).body, std::nullopt);
    // The chunk size has more hex digits than a 64-bit number can hold; it must be refused and not
    // wrap round to a small size.
    server.Queue({Kind::ReplyThenClose,
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffffff\r\n"});
    EXPECT_EQ(client.Get(server.Url()).body, std::nullopt);
    server.Queue({Kind::ReplyThenClose, "HTTQ/1.1 200 OK\r\n\r\n"});
    EXPECT_EQ(client.Get(server.Url()).body, std::nullopt);
    // Four calls and four connections: a malformed answer is not asked for again on a new one.
    EXPECT_EQ(server.connections(), 4);
}

TEST_F(HttpClientTest, KeepsTheConnectionUnlessAskedToClose) {
    server.Queue({Kind::Reply, Ok("a")});
    // The doubled space, the trailing space and the capital letter require the value to be trimmed
    // and compared without regard to case.
    server.Queue({Kind::Reply, Ok("b", "Connection:  Close \r\n")});
    // Proxy-Connection ends the connection too, although no proxy is involved.
    server.Queue({Kind::Reply, Ok("c", "Proxy-Connection: close\r\n")});
    server.Queue({Kind::Reply, Ok("d")});
    for (const char* body : {"a", "b", "c", "d"}) {
        EXPECT_EQ(client.Get(server.Url()).body, body);
    }
    EXPECT_EQ(server.connections(), 3) << "a and b share one; c and d each get a new one";
}

TEST_F(HttpClientTest, AConnectionTheServerDroppedIsNotAFailure) {
    server.Queue({Kind::ReplyThenClose, Ok("a")});  // kept by the client, closed by the server
    server.Queue({Kind::Reply, Ok("b")});
    // The server reads and records the whole request and then closes without sending a byte, so
    // the client has to send it again on a new connection.
    server.Queue({Kind::CloseWithoutAnswer, ""});  // dropped just as the request arrives
    server.Queue({Kind::Reply, Ok("c")});
    EXPECT_EQ(client.Get(server.Url()).body, "a");
    EXPECT_EQ(client.Get(server.Url()).body, "b");
    EXPECT_EQ(client.Get(server.Url()).body, "c");
    // Three calls make four requests: one for a, one for b, and two for c, the dropped one and its
    // repeat.
    EXPECT_EQ(server.Requests().size(), 4u);
}

TEST_F(HttpClientTest, CookiesGoBackUntilTheClientIsGone) {
    // Header names match in any letter case, and Set-Cookie2 counts as well. The cookie for
    // example.org is not kept, since the answer came from another host. The cookie t has no Path
    // and so takes the request's folder, /c/, which is longer than the / of s and puts t first.
    server.Queue({Kind::Reply,
                  "HTTP/1.1 404 Not Found\r\nSET-COOKIE: s=1; Path=/\r\n"
                  "Set-Cookie2: t=2\r\nSet-Cookie: other=x; Domain=example.org\r\n"
                  "Content-Length: 0\r\n\r\n"});
    // Max-Age=0 removes s, so the third request carries t alone.
    server.Queue({Kind::Reply, Ok("x", "Set-Cookie: s=; Path=/; Max-Age=0\r\n")});
    server.Queue({Kind::ReplyThenClose, Ok("y")});  // the server serves one connection at a time
    EXPECT_EQ(client.Get(server.Url()).body, std::nullopt)
        << "cookies are kept from a failed answer too";
    EXPECT_EQ(client.Get(server.Url()).body, "x");
    EXPECT_EQ(client.Get(server.Url()).body, "y");
    // Cookies belong to the client object: a new one starts with none, although the server is the
    // same.
    HttpClient fresh(connector, wait);
    server.Queue({Kind::Reply, Ok("z")});
    EXPECT_EQ(fresh.Get(server.Url()).body, "z");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], ExpectedRequest(server.port()));
    EXPECT_EQ(requests[1], ExpectedRequest(server.port(), "t=2; s=1")) << "longer paths first";
    EXPECT_EQ(requests[2], ExpectedRequest(server.port(), "t=2"));
    EXPECT_EQ(requests[3], ExpectedRequest(server.port()));
}

// How long they take is for the tests on the fake clock; here, that real sockets end at all,
// and that the caller's wait is heard at least every slice meanwhile.
TEST_F(HttpClientTest, SilenceAndTrickleEndAsTimeOutsWithTheWaitHeardMeanwhile) {
    // Trickle sends a byte about every 300 ms, so the 17 bytes of this status line would need some
    // 4.8 s, longer than the largest limit of 4 s. Bytes that keep arriving must not keep the
    // request alive.
    for (auto action : {RawServer::Action{Kind::Silent, ""},
                        RawServer::Action{Kind::Trickle, "HTTP/1.1 200 OK\r\n"}}) {
        server.Queue(action);
        // Both rounds use the fixture's one wait, so the count of the first must not help the
        // second to pass.
        wait.slices = 0;
        const EchoAnswer answer = client.Get(server.Url());
        EXPECT_EQ(answer.body, std::nullopt);
        EXPECT_EQ(answer.failure, EchoAnswer::Failure::TimedOut);
        // The bound allows 15 slices; half of that, 7 in whole numbers, leaves room for a loaded
        // machine.
        EXPECT_GE(wait.slices, 1500 / 100 / 2) << "the 1.5 s answer bound in slices of 100 ms";
    }
}

// The program ends while the echo is silent: the request gives up within a slice.
TEST_F(HttpClientTest, AWaitThatGivesUpEndsTheRequestAtOnce) {
    server.Queue({Kind::Silent, ""});
    const auto start = std::chrono::steady_clock::now();
    // From 300 ms on the wait answers false, long before the 1500 ms answer bound.
    wait.goOn = [&] {
        return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300);
    };
    EXPECT_EQ(client.Get(server.Url()).body, std::nullopt);
    // Ending below 1000 ms shows that the wait ended the request and not the answer bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

// Unlike a dropped connection, a silent one gives no sign that the request was lost, so it is not
// sent again.
TEST_F(HttpClientTest, AKeptConnectionGoneQuietIsAFailureNotASecondRequest) {
    server.Queue({Kind::Reply, Ok("a")});
    server.Queue({Kind::Silent, ""});
    EXPECT_EQ(client.Get(server.Url()).body, "a");
    EXPECT_EQ(client.Get(server.Url()).body, std::nullopt);
    EXPECT_EQ(server.Requests().size(), 2u) << "one request per check";
    EXPECT_EQ(server.connections(), 1);
}

// Linux gives this figure in kilobytes. It is a high-water mark that never falls, so a difference
// of two readings shows only growth beyond the earlier peak.
long PeakResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Endless interim answers, or endless trailer lines, end at the answer's bounds and are
// dropped as they are read.
TEST_F(HttpClientTest, AServerThatNeverStopsSendingIsAFailureWithBoundedMemory) {
    // The body is complete, one chunk of one byte and the closing zero chunk, but the blank line
    // that would end the trailers is missing, so the flood reads as more trailer lines.
    const std::string chunkedStart =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n";
    std::size_t requests = 0;
    for (const auto& [start, flood] :
         {std::pair<std::string, std::string>{"", "HTTP/1.1 100 Continue\r\n\r\n"},
          {chunkedStart, "X-Trailer: never ending\r\n"}}) {
        // The action takes the repeated bytes before the opening ones, the reverse of the pair's
        // order.
        server.Queue({Kind::Flood, flood, start});
        const long before = PeakResidentKilobytes();
        EXPECT_EQ(client.Get(server.Url()).body, std::nullopt) << flood;
        EXPECT_LT(PeakResidentKilobytes() - before, 64 * 1024) << flood;
        // The server records requests over both rounds, so the expected total is 1 and then 2.
        EXPECT_EQ(server.Requests().size(), ++requests) << flood << ": no second request";
    }
}

TEST_F(HttpClientTest, UnreachableAndUnresolvableHostsFail) {
    // The server lives only inside the lambda; the port it returns was free a moment ago and has
    // no listener any more.
    const int closedPort = [] {
        RawServer gone;
        return gone.port();
    }();
    for (const std::string& url :
         {"http://127.0.0.1:" + std::to_string(closedPort) + "/c/",
          std::string("http://no-such-host.invalid/c/"), std::string("https://127.0.0.1/c/")}) {
        const EchoAnswer answer = client.Get(url);
        EXPECT_EQ(answer.body, std::nullopt) << url;
        EXPECT_EQ(answer.failure, EchoAnswer::Failure::NoAnswer) << url;
    }
}

}  // namespace
}  // namespace ddns::test

namespace ddns::test {
namespace {

// The address check over the real client: what counts as a change is the body's exact bytes.
TEST(CheckIPOverHttp, ComparesTheBodyByteForByte) {
    RawServer server;
    TcpConnector connector;
    PlainWait wait;
    HttpClient client(connector, wait);
    FakeHive hive;
    // The stored address has no line break, so the first answer, which ends in one, differs from
    // it by that byte alone.
    hive.Put(kSettingsKey, names::lastIP, Sz("203.0.113.5"));
    ClientConfig config;
    config.FUsername = "u";
    config.FPassword = "p";
    // The target is stored as already delivered for this same account, which leaves the address as
    // the one thing that can change.
    hive.Put(kSettingsKey, names::lastTarget, Sz(DeliveryTarget(config)));
    struct NoScripts : CommandRunner {
        CommandResult Run(const std::string&, const std::optional<std::string>&) override {
            return {};
        }
    } runner;
    AddressCheck check(config, hive, runner, client, server.Url());
    // The second value of each pair is the address the check must report; an empty one means it
    // saw no change.
    const std::pair<std::string, std::string> answers[] = {
        {"203.0.113.5\n", "203.0.113.5\n"},  // a trailing line break is a change
        {"203.0.113.5\n", ""},               // the same body again: nothing
        {"2001:DB8::1", "2001:DB8::1"},
        {"2001:db8::1", "2001:db8::1"},  // letter case alone is a change
    };
    for (const auto& [body, reported] : answers) {
        server.Queue({Kind::Reply, Ok(body)});
        const int writes = hive.writes;
        const AddressReport report = check.Check("");
        EXPECT_EQ(report.address, reported) << body;
        // Called after the unchanged round as well, where the report is empty and nothing may be
        // written.
        check.StoreDelivered(report);  // as a delivered update stores it
        EXPECT_EQ(hive.writes, writes + (reported.empty() ? 0 : 1)) << body;
        // This holds in the unchanged round too, because the round before stored the same bytes.
        EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP), Sz(body));
    }
    server.Queue({Kind::Reply, "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"});
    EXPECT_EQ(check.Check("").address, "");
    EXPECT_EQ(*hive.Get(kSettingsKey, names::lastIP), Sz("2001:db8::1"))
        << "a failure writes nothing";
}

}  // namespace
}  // namespace ddns::test
