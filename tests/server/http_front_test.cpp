// The HTTP front on loopback, spoken to in raw bytes: how it frames and routes requests.
#include "lib/http_front.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "integration/temp_dir.h"

namespace ddns::server {
namespace {

// Each test gets its own front, served by a second thread, with a certificate made on the spot.
// SetUp binds and starts it, Exchange talks to it over a real socket, and TearDown stops it before
// the next test.
class HttpFrontTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string ca = dir_ / "ca";
        // The single quotes keep a path with blanks in one piece for the shell. If the script
        // fails, the assertion leaves SetUp at once, with front_ still null and no thread started.
        ASSERT_EQ(std::system(("'" + std::string(DDNS_SOURCE_DIR) + "/tools/make-test-ca.sh' '" +
                               ca + "' >/dev/null")
                                  .c_str()),
                  0);
        ListenSettings listen;
        listen.addresses = {"127.0.0.1"};
        // Port 0 lets the system pick a free port, so tests can run side by side. Exchange asks
        // httpPort() for the one it got.
        listen.httpPort = 0;
        listen.httpsPort = 0;
        listen.certificate = ca + "/server.pem";
        listen.privateKey = ca + "/server.key";
        listen.threads = 2;
        listen.operatorAddress.clear();
        // Each route answers what it was given, so a test sees what the front made of a request.
        auto said = [](const ServiceRequest& r) {
            return TextAnswer(200, r.method + " " + r.target + " [" + r.body + "]", {});
        };
        front_ =
            std::make_unique<HttpFront>(std::vector<Route>{{"POST", "/u/", Listener::Public, said},
                                                           {"GET", "/c/", Listener::Public, said}},
                                        listen, TrustedProxies{}, log_);
        // Bind comes before the thread starts, so the port is settled by the time a test asks for
        // it.
        front_->Bind();
        serving_ = std::thread([this] { front_->Serve(); });
    }
    void TearDown() override {
        // Either member may be unset if SetUp gave up early. Stop must come before join, since the
        // thread ends only when Serve returns, and destroying a thread that is still joinable
        // would end the program.
        if (front_)
            front_->Stop();
        if (serving_.joinable())
            serving_.join();
    }

    // Sends `bytes` on a new connection, half-closes it, and returns all that comes back until
    // the front closes.
    std::string Exchange(const std::string& bytes) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(front_->httpPort()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // With five seconds of silence recv fails and the loop ends, so a front that keeps the
        // connection open gives a failed test and not one that hangs.
        timeval timeout{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string answer;
        // MSG_NOSIGNAL turns a write to a closed connection into an error where SIGPIPE would end
        // the test program. A failed connect or a short send leaves the answer empty, which
        // matches no expected status.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(bytes.size())) {
            // The half-close tells the front that no further request follows, while the answer can
            // still be read.
            shutdown(fd, SHUT_WR);
            char buffer[4096];
            for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
        return answer;
    }

    // The order matters: log_ holds on to logged_ and the front is given log_, and members are
    // destroyed from the last to the first.
    test::TempDir dir_;
    std::ostringstream logged_;
    RequestLog log_{logged_};
    std::unique_ptr<HttpFront> front_;
    std::thread serving_;
};

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A body whose framing a proxy could read otherwise is refused, and what follows it is never
// taken for a request of its own.
TEST_F(HttpFrontTest, OnlyChunkedOrALengthFramesABody) {
    // The body is itself a complete request for a route that exists, so a front that lost track of
    // the framing would answer it with a second status line.
    const std::string smuggled = "GET /c/ HTTP/1.1\r\nHost: x\r\n\r\n";
    auto post = [&](const std::string& codings) {
        char size[16];
        // A chunk's size is written in hex: the 29 bytes of the inner request give "1d".
        std::snprintf(size, sizeof size, "%zx", smuggled.size());
        return "POST /u/ HTTP/1.1\r\nHost: x\r\n" + codings + "\r\n" + size + "\r\n" + smuggled +
               "\r\n0\r\n\r\n";
    };
    struct Case {
        const char* label;
        std::string request;
        const char* status;
    };
    const Case cases[] = {
        {"xchunked", post("Transfer-Encoding: xchunked\r\n"), "HTTP/1.1 400"},
        {"gzip", post("Transfer-Encoding: gzip\r\n"), "HTTP/1.1 400"},
        {"chunked, identity", post("Transfer-Encoding: chunked, identity\r\n"), "HTTP/1.1 400"},
        {"gzip, chunked", post("Transfer-Encoding: gzip, chunked\r\n"), "HTTP/1.1 400"},
        {"two fields", post("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"),
         "HTTP/1.1 400"},
        {"chunked", post("Transfer-Encoding: chunked\r\n"), "HTTP/1.1 200"},
        {"Chunked, blanks", post("Transfer-Encoding:  Chunked \r\n"), "HTTP/1.1 200"},
    };
    // A coding other than chunked is refused, alone or beside it, and so is a repeated field;
    // letter case and blanks around the word do not matter.
    for (const Case& c : cases) {
        const std::string answer = Exchange(c.request);
        // Twelve characters are just "HTTP/1.1 400". An empty answer gives an empty string here
        // and fails the comparison without throwing.
        EXPECT_EQ(answer.substr(0, 12), c.status) << c.label << "\n" << answer;
        EXPECT_EQ(Count(answer, "HTTP/1.1 "), 1) << c.label << ": one answer, no second request";
        // The route repeats the body it was given, so an accepted request shows the inner one
        // once, as text, and a refused one does not show it.
        EXPECT_EQ(Count(answer, "GET /c/"), answer.starts_with("HTTP/1.1 200") ? 1 : 0)
            << c.label << ": the body is the body\n"
            << answer;
    }
}

TEST_F(HttpFrontTest, AbsoluteFormTargetsReachTheirPath) {
    const std::pair<std::string, std::string> cases[] = {
        {"POST https://localhost/u/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\n"
         "Connection: close\r\n\r\nhn=-",
         "POST https://localhost/u/ [hn=-]"},
        {"GET http://LOCALHOST:80/c/?x=1 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
         "GET http://LOCALHOST:80/c/?x=1 []"},
        {"GET /c/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "GET /c/ []"},
    };
    // The front finds the route by the path inside the URL, but the route still sees the target as
    // it was sent, with scheme, host and query.
    for (const auto& [request, said] : cases) {
        const std::string answer = Exchange(request);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << request << "\n" << answer;
        EXPECT_TRUE(answer.ends_with(said)) << request << "\n" << answer;
    }
    // A host in the target does not help a path that has no route.
    EXPECT_TRUE(
        Exchange("GET http://x/elsewhere HTTP/1.1\r\nHost: x\r\n\r\n").starts_with("HTTP/1.1 404"));
}

}  // namespace
}  // namespace ddns::server
