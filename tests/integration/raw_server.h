#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ddns::test {

// A scripted HTTP server on loopback that records the exact bytes of each request head and
// answers from a queue of actions, one per request, in order.
class RawServer {
public:
    struct Action {
        // Flood sends its bytes again and again, as fast as the client takes them.
        enum Kind { Reply, ReplyThenClose, CloseWithoutAnswer, Silent, Trickle, Flood } kind;
        std::string bytes;
        std::string floodAfter = {};  // what Flood sends once before its bytes
    };

    RawServer();
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/c/"; }
    void Queue(Action action);
    std::vector<std::string> Requests();
    int connections() const { return connections_; }

private:
    void Serve();
    void HandleConnection(int fd);
    bool Perform(int fd, const Action& action);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::deque<Action> actions_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace ddns::test
