// A face's end of the engine's Unix socket.
#include "platform/posix/engine_socket_client.h"

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/posix/file_util.h"

namespace ddns {
namespace {

// How long a face waits for the engine's welcome after connecting.
constexpr std::chrono::milliseconds kWelcomeWait{500};

}  // namespace

// Holds one connection to the engine. Connect opens it, checks who serves it and waits for the
// welcome; Receive, Send and HandSettings then share the same descriptor, and both readers feed
// one block reader. Outcomes that arrive while another answer is awaited are parked in early_, and
// the next Receive hands them out first. A failed send only sets broken_, and the descriptor is
// closed later, by Receive or HandSettings. After a close fd_ is -1 and Connect may be called
// again.
bool EngineSocketClient::Connect() {
    if (fd_ >= 0) {
        return true;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the terminating zero too, so a path as long as the array is already
    // refused.
    if (path_.empty() || path_.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        !ServedByTheEngine()) {
        Close();
        return false;
    }
    // Half a block or a failed send left from an earlier connection must not count against this
    // one.
    reader_ = {};
    broken_ = false;
    maySave_ = false;
    // The welcome comes first; anything else first is not an engine.
    const auto until = std::chrono::steady_clock::now() + kWelcomeWait;
    std::vector<EngineBlock> blocks;
    // The deadline is fixed once and the wait worked out anew each round: part of a block after
    // 200 ms leaves 300 ms for the rest, so a trickle of bytes cannot stretch the wait.
    while (blocks.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd entry{fd_, POLLIN, 0};
        char buffer[4096];
        ssize_t got = 0;
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0 ||
            (got = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT)) <= 0 ||
            !reader_.Add(std::string_view(buffer, static_cast<std::size_t>(got)), blocks)) {
            Close();
            return false;
        }
    }
    if (!TakeWelcome(blocks, maySave_, early_)) {
        // An engine that refuses a face sends its reason in place of the welcome. Close leaves
        // letGo_ alone, so the reason can still be taken after Connect has failed.
        letGo_ = LetGoReason(blocks);
        Close();
        return false;
    }
    return true;
}

// Needs fd_ connected, since the kernel gives the peer's credentials only then. When the account
// is not found, root alone is accepted.
bool EngineSocketClient::ServedByTheEngine() const {
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* found = nullptr;
    const bool known =
        ::getpwnam_r(engineUser_.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found;
    auto trusted = [&](uid_t uid) { return uid == 0 || (known && uid == found->pw_uid); };
    ucred peer{};
    socklen_t size = sizeof(peer);
    struct stat folder {};
    return ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && trusted(peer.uid) &&
           ::stat(posix::DirName(path_).c_str(), &folder) == 0 && trusted(folder.st_uid);
}

bool EngineSocketClient::Receive(std::vector<CycleOutcome>& outcomes) {
    if (fd_ < 0) {
        return false;
    }
    outcomes.insert(outcomes.end(), early_.begin(), early_.end());
    early_.clear();
    for (;;) {
        char buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
        // Nothing to read for now is not a loss: the connection stays up and the next call goes
        // on.
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            break;
        }
        std::vector<EngineBlock> blocks;
        if (got <= 0 ||
            !reader_.Add(std::string_view(buffer, static_cast<std::size_t>(got)), blocks)) {
            Close();
            return false;
        }
        TakeOutcomes(blocks, outcomes);
        // Stored only when there is a reason, so later blocks do not wipe out one already heard.
        if (auto why = LetGoReason(blocks))
            letGo_ = std::move(why);
    }
    // Looked at after the reading, so what the engine said before a send failed still reaches the
    // caller.
    if (broken_) {
        Close();
        return false;
    }
    return true;
}

std::optional<std::string> EngineSocketClient::HandSettings(const ClientConfig& config,
                                                            bool forced) {
    Send(EncodeSettingsRequest(config, forced));
    const auto until = std::chrono::steady_clock::now() + kSavedAnswerWait;
    std::optional<std::string> answer;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd entry{fd_, POLLIN, 0};
        char buffer[4096];
        ssize_t got = 0;
        std::vector<EngineBlock> blocks;
        // Tested from left to right, so a missing descriptor or a failed Send ends the wait before
        // poll. Closing on a timeout also keeps a late answer from being taken for the answer to a
        // later request.
        if (fd_ < 0 || broken_ || left.count() <= 0 ||
            ::poll(&entry, 1, static_cast<int>(left.count())) <= 0 ||
            (got = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT)) <= 0 ||
            !reader_.Add(std::string_view(buffer, static_cast<std::size_t>(got)), blocks)) {
            Close();
            return kEngineDidNotAnswer;
        }
        // Outcomes that come before the answer go to early_ for the next Receive.
        if (TakeSavedAnswer(blocks, early_, answer)) {
            return answer;
        }
    }
}

void EngineSocketClient::Send(const std::string& line) {
    if (fd_ < 0) {
        return;
    }
    // A short request to a socket that has room for it; an engine that takes nothing is gone.
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(line.size())) {
        // A short count is a failure too, because the engine would have only part of the line.
        broken_ = true;
    }
}

void EngineSocketClient::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    early_.clear();
}

}  // namespace ddns
