// The runner's and the HTTP client's time bounds, measured on a clock the test moves, so each
// bound is checked at its full length without waiting for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "core/clock.h"
#include "core/command_runner.h"
#include "core/http_client.h"
#include "unit/plain_wait.h"

namespace ddns {
namespace {

using namespace std::chrono_literals;

// Time stands still until a fake changes `now`, so elapsed times can be compared exactly.
struct FakeClock : MonotonicClock {
    TimePoint now{std::chrono::hours(100)};
    TimePoint Now() const override { return now; }
};

// A child that runs until `endsAfter` of the fake clock, each wait taking the time it asks for.
struct ScriptedChild : ChildProcess {
    FakeClock& clock;
    std::chrono::milliseconds endsAfter;
    // Refers to the starter's list, as `terminated` does to its flag, so tests can still read both
    // after the runner is done with the child.
    std::vector<int>& waits;
    bool& terminated;
    // Reads `clock` in its initialiser and therefore has to be declared after it.
    FakeClock::TimePoint start = clock.now;
    ScriptedChild(FakeClock& c, std::chrono::milliseconds e, std::vector<int>& w, bool& t)
        : clock(c), endsAfter(e), waits(w), terminated(t) {}

    // Uses up the whole timeout even if the child ends partway through. With endsAfter at 250 ms
    // and waits of 100 ms, it is Running at 100 and 200 and Ended at 300.
    State WaitForEnd(int timeoutMs) override {
        waits.push_back(timeoutMs);
        clock.now += std::chrono::milliseconds(timeoutMs);
        return clock.now - start >= endsAfter ? State::Ended : State::Running;
    }
    // The child never produces output, so these runs end by time or by exit.
    long ReadAvailable(char*, std::size_t) override { return 0; }
    void Terminate() override { terminated = true; }
    int ExitStatus() override { return 0; }
};

struct ScriptedStarter : ProcessStarter {
    FakeClock& clock;
    // An hour lies beyond the runner's limit, so by default the child counts as one that never
    // ends.
    std::chrono::milliseconds endsAfter{std::chrono::hours(1)};
    std::vector<int> waits;
    bool terminated = false;
    explicit ScriptedStarter(FakeClock& c) : clock(c) {}
    // The failure value sits beside a child that is present; the tests expect the run to go ahead
    // regardless.
    StartedChild Start(const std::string&, const std::optional<std::string>&) override {
        return {std::make_unique<ScriptedChild>(clock, endsAfter, waits, terminated),
                StartFailure::Refused, "child"};
    }
    void OemToAnsi(char*) override {}
};

struct CountingPump : MessagePump {
    int calls = 0;
    void ProcessMessages() override { ++calls; }
};

// The order of the members matters: the clock comes first because the starter and the runner are
// built on it, and the runner comes last because it uses all the others.
class RunnerBoundTest : public ::testing::Test {
protected:
    FakeClock clock;
    ScriptedStarter starter{clock};
    CountingPump pump;
    static constexpr auto kLimit = ProcessCommandRunner::kDefaultTimeLimit;
    ProcessCommandRunner runner{starter, pump, kLimit, clock};
};

TEST_F(RunnerBoundTest, AChildThatNeverEndsIsEndedAtTheTimeLimitWithTheInterfaceAliveMeanwhile) {
    const auto start = clock.now;
    const CommandResult run = runner.Run("hang", std::nullopt);
    EXPECT_EQ(run.end, CommandResult::End::TimeLimit);
    EXPECT_TRUE(starter.terminated);
    // Every wait moves the clock by its full length, so equality means that the waits add up to
    // the limit without overshooting it.
    EXPECT_EQ(clock.now - start, ProcessCommandRunner::kDefaultTimeLimit);
    EXPECT_EQ(pump.calls, static_cast<int>(starter.waits.size())) << "a pump after every wait";
    EXPECT_THAT(starter.waits, ::testing::Each(::testing::Le(100))) << "no wait longer than 100 ms";
}

TEST_F(RunnerBoundTest, AChildThatEndsJustInsideTheLimitIsNotEnded) {
    // A wait that begins before this point and lasts at most 100 ms is over before the limit, so
    // the runner still sees the child end by itself.
    starter.endsAfter = ProcessCommandRunner::kDefaultTimeLimit - 100ms;
    const CommandResult run = runner.Run("slow", std::nullopt);
    EXPECT_EQ(run.end, CommandResult::End::Exited);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(starter.terminated);
}

// A connection that answers with scripted pieces, each after some time on the fake clock; past
// the script it stays silent until the deadline it was given.
struct ScriptedConnection : Connection {
    FakeClock& clock;
    // Each piece is the delay before it arrives and its text; one Receive call consumes one piece.
    std::deque<std::pair<std::chrono::milliseconds, std::string>> pieces;
    explicit ScriptedConnection(FakeClock& c) : clock(c) {}
    bool SendAll(std::string_view, Deadline, NetworkWait&) override { return true; }
    long Receive(char* buffer, std::size_t capacity, Deadline deadline, NetworkWait&) override {
        if (pieces.empty()) {
            // The max keeps the clock from running backwards when the deadline has already passed.
            clock.now = std::max(clock.now, deadline);
            return -1;
        }
        // Copies the piece, since a reference into the deque would dangle after pop_front.
        auto [after, text] = pieces.front();
        pieces.pop_front();
        clock.now += after;
        if (clock.now > deadline) {
            // A piece due after the deadline is lost, and the clock stops at the deadline, as if
            // the caller had waited exactly that long.
            clock.now = deadline;
            return -1;
        }
        // Whatever exceeds the capacity is dropped, because the piece has already been taken off
        // the queue. Scripted pieces must fit the client's buffer.
        const std::size_t n = std::min(capacity, text.size());
        text.copy(buffer, n);
        return static_cast<long>(n);
    }
    bool IsStale() override { return false; }
};

struct ScriptedConnector : Connector {
    FakeClock& clock;
    // One entry for each connection attempt, so its size also counts the attempts.
    std::vector<Deadline> deadlines;
    // Has to be set before a request is made; Connect calls it without a test, and an empty
    // std::function throws.
    std::function<void(ScriptedConnection&)> script;
    explicit ScriptedConnector(FakeClock& c) : clock(c) {}
    std::unique_ptr<Connection> Connect(const std::string&, int, Deadline deadline,
                                        NetworkWait&) override {
        deadlines.push_back(deadline);
        auto connection = std::make_unique<ScriptedConnection>(clock);
        script(*connection);
        return connection;
    }
};

class HttpBoundTest : public ::testing::Test {
protected:
    FakeClock clock;
    ScriptedConnector connector{clock};
    test::PlainWait wait;
    HttpClient client{connector, wait, HttpLimits{}, clock};
};

TEST_F(HttpBoundTest, ConnectingGetsItsOwnBoundAndAnAnswerThatTricklesEndsAtTheAnswerBound) {
    const auto start = clock.now;
    // Each header line comes a second after the last and the blank line that ends the headers
    // never comes. A bound that restarted with every piece would not trigger here; one that covers
    // the whole answer does.
    connector.script = [](ScriptedConnection& c) {
        for (int i = 0; i < 1000; ++i)
            c.pieces.emplace_back(1s, i == 0 ? "HTTP/1.1 200 OK\r\n" : "X-Slow: 1\r\n");
    };
    const EchoAnswer answer = client.Get("http://echo.example/c/");
    EXPECT_EQ(answer.body, std::nullopt);
    EXPECT_EQ(answer.failure, EchoAnswer::Failure::TimedOut);
    // A single attempt, whose deadline is counted from the start by the connect limit and not by
    // the answer limit.
    EXPECT_THAT(connector.deadlines, ::testing::ElementsAre(start + HttpLimits{}.connect));
    EXPECT_EQ(clock.now - start, HttpLimits{}.answer) << "given up at the bound, not later";
}

TEST_F(HttpBoundTest, ASilentServerIsAFailureAtTheAnswerBoundAndIsNotAskedTwice) {
    const auto start = clock.now;
    connector.script = [](ScriptedConnection&) {};
    EXPECT_EQ(client.Get("http://echo.example/c/").failure, EchoAnswer::Failure::TimedOut);
    // Connecting and sending take no time on the fake clock, so all the time that passed belongs
    // to the answer.
    EXPECT_EQ(clock.now - start, HttpLimits{}.answer);
    EXPECT_EQ(connector.deadlines.size(), 1u);
}

TEST_F(HttpBoundTest, AnAnswerInsideTheBoundIsTaken) {
    connector.script = [](ScriptedConnection& c) {
        c.pieces.emplace_back(9s, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n");
        c.pieces.emplace_back(900ms, "192.0.2.1");
    };
    EXPECT_EQ(client.Get("http://echo.example/c/").body, "192.0.2.1");
}

}  // namespace
}  // namespace ddns
