// One running copy per user and executable, and a second start's request to the first.
#pragma once

#include <string>

namespace ddns {

// At most one running copy per executable path in the desktop session. The first copy holds an
// exclusive lock on a file in the session's runtime folder, which the kernel drops when the copy
// dies, and listens on a local socket beside it so a later copy can ask it to come forward.
class SingleInstanceGuard {
public:
    // `executablePath`: the running program's full path; its upper-cased form is the key.
    explicit SingleInstanceGuard(const std::string& executablePath);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True for the first copy. A refused copy has asked the running one to come forward.
    // When the guard cannot work, it lets this copy run and problem() says why.
    bool Register();
    const std::string& problem() const { return problem_; }
    // Readable when a later copy has asked this one to come forward; -1 when none can ask.
    int Descriptor() const { return listenFd_; }
    // Whether a later copy has asked since the last call; never waits.
    bool TakeRequests();

private:
    void Listen();
    void AskRunningCopy() const;

    std::string problem_;
    std::string lockPath_;
    std::string socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
};

}  // namespace ddns
