// Child processes on Linux: started in a group of their own, read, bounded and ended.
#include "platform/posix/process_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/command_line.h"
#include "platform/posix/executable_path.h"

// Runs a command line as a child process whose input and output go through pipes. Start splits the
// line, looks the program up with FindProgram, makes two pipes, spawns the child as leader of its
// own session and hands the parent's pipe ends to a PosixChild. From then on the caller drives
// everything: WaitForEnd feeds pending input and tells when output is ready, ReadAvailable takes
// that output, and Terminate kills. No thread works in the background, so input beyond what the
// pipe holds moves on only during WaitForEnd.
extern char** environ;

namespace ddns {
namespace {

// Whether `path` is a program this process may run; a file that is there but may not be run
// is noted in `why`.
bool IsRunnable(const std::string& path, StartFailure& why) {
    // Only regular files count: a directory would pass the X_OK test below, since execute
    // permission on it means search.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    if (::access(path.c_str(), X_OK) != 0) {
        why = StartFailure::NotExecutable;
        return false;
    }
    return true;
}

// Sets the descriptor to -1, which makes a second call harmless and marks the pipe as gone for the
// checks before polling and reading.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Writes without letting a reader that has gone away raise SIGPIPE in this process.
ssize_t WriteNoSigpipe(int fd, const char* data, std::size_t size) {
    // SIGPIPE is blocked for this thread only, and the one our write raises is taken off the queue
    // before the old mask returns. One that was pending beforehand is not ours and stays.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EPIPE && !alreadyPending) {
        const int saved = errno;
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
        errno = saved;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return n;
}

// Owns the process and its descriptors. The pid is signalled only while reaped_ is false: until
// waitpid has collected the child, the kernel cannot give its number to another process.
class PosixChild : public ChildProcess {
public:
    PosixChild(pid_t pid, int output, int input, std::string pendingInput)
        : pid_(pid), output_(output), input_(input), pending_(std::move(pendingInput)) {
        // A pidfd becomes readable when the process ends, so poll can wait for that along with the
        // pipes. Where the call fails, pidfd_ is negative and WaitForEnd looks every 10 ms
        // instead.
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd_ >= 0) {
            ::fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
        }
        // The first part goes out at once. With no input this closes the pipe, so the child reads
        // end of file instead of waiting.
        FeedInput();
    }

    ~PosixChild() override {
        if (!reaped_) {
            Terminate();
        }
        CloseFd(output_);
        CloseFd(input_);
        CloseFd(pidfd_);
    }

    // Running means either that the time is up or that output can be read. The caller must read
    // between calls, because unread output makes the next call return at once. A timeout of 0
    // checks the child once without polling.
    State WaitForEnd(int timeoutMs) override {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!reaped_) {
            if (Reap(false)) {
                break;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) {
                return State::Running;
            }
            pollfd fds[3];
            nfds_t count = 0;
            // With 250 ms left, poll may sleep the full 250 with a pidfd, but 10 without one.
            const int slice =
                pidfd_ >= 0 ? static_cast<int>(left) : std::min<int>(10, static_cast<int>(left));
            if (pidfd_ >= 0)
                fds[count++] = {pidfd_, POLLIN, 0};
            // An index is valid only if its descriptor was added; otherwise it names the next
            // entry or none. Hence the descriptor checks before each use below.
            const nfds_t outputIndex = count;
            if (output_ >= 0)
                fds[count++] = {output_, POLLIN, 0};
            const nfds_t inputIndex = count;
            if (input_ >= 0)
                fds[count++] = {input_, POLLOUT, 0};
            if (::poll(fds, count, slice) < 0 && errno != EINTR) {
                return State::Ended;  // a failed wait counts as the end
            }
            if (input_ >= 0 && fds[inputIndex].revents != 0) {
                FeedInput();
            }
            if (output_ >= 0 && fds[outputIndex].revents != 0) {
                // Even after Ended the pipe can hold output, which ReadAvailable still delivers.
                return Reap(false) ? State::Ended : State::Running;
            }
        }
        return State::Ended;
    }

    // Serves the runner's small chunks from one large read, so a fast writer costs few calls.
    long ReadAvailable(char* buffer, std::size_t capacity) override {
        if (buffered_ == consumed_) {
            const long n = ReadPipe();
            if (n <= 0) {
                return n;
            }
            buffered_ = static_cast<std::size_t>(n);
            consumed_ = 0;
        }
        const std::size_t n = std::min(capacity, buffered_ - consumed_);
        std::memcpy(buffer, readBuffer_.data() + consumed_, n);
        consumed_ += n;
        return static_cast<long>(n);
    }

    int ExitStatus() override { return exitStatus_; }

    void Terminate() override {
        if (reaped_) {
            return;
        }
        ::kill(-pid_, SIGKILL);  // the child leads its own session and process group
        ::kill(pid_, SIGKILL);
        Reap(true);
    }

private:
    long ReadPipe() {
        if (output_ < 0) {
            return 0;
        }
        while (true) {
            const ssize_t n = ::read(output_, readBuffer_.data(), readBuffer_.size());
            if (n >= 0) {
                // End of file closes the pipe; left open, its hang-up would wake each poll at
                // once. The caller gets 0 here as well as for a pipe that is empty for now.
                if (n == 0) {
                    CloseFd(output_);
                }
                return static_cast<long>(n);
            }
            if (errno == EAGAIN) {
                return 0;
            }
            if (errno != EINTR) {
                return -1;
            }
        }
    }

    bool Reap(bool block) {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        // ECHILD means there is no child left to collect, so its status is lost and counts as -1,
        // as does death by a signal.
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            reaped_ = true;
            exitStatus_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return reaped_;
    }

    void FeedInput() {
        while (input_ >= 0 && !pending_.empty()) {
            const ssize_t n = WriteNoSigpipe(input_, pending_.data(), pending_.size());
            if (n < 0 && errno == EAGAIN) {
                return;  // the pipe is full; the wait loop goes on when it has room
            }
            if (n <= 0) {
                break;  // the child closed its input
            }
            pending_.erase(0, static_cast<std::size_t>(n));
        }
        // Reached when all is written or the write failed; what is left is dropped, and closing
        // gives the child its end of input.
        pending_.clear();
        CloseFd(input_);
    }

    pid_t pid_;
    int output_;
    int input_;
    int pidfd_ = -1;
    std::string pending_;
    bool reaped_ = false;
    int exitStatus_ = -1;
    std::vector<char> readBuffer_ = std::vector<char>(256 * 1024);
    // consumed_ never passes buffered_; when they are equal, the next read goes to the pipe.
    std::size_t buffered_ = 0;
    std::size_t consumed_ = 0;
};

// Frees both spawn objects on every return path; a copy would destroy them twice.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::string FindProgram(const std::string& name, StartFailure& why) {
    why = StartFailure::NotFound;
    if (name.empty()) {
        return {};
    }
    if (name.find('/') != std::string::npos) {
        return IsRunnable(name, why) ? name : std::string{};
    }
    std::vector<std::string> folders{posix::ExecutableFolder(), "./"};
    if (const char* path = std::getenv("PATH")) {
        std::string list = path;
        // The `<=` lets a trailing colon yield a last empty entry, which means the current
        // directory: "/usr/bin::/opt" gives "/usr/bin/", "./" and "/opt/".
        for (std::size_t start = 0; start <= list.size();) {
            auto end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            const std::string folder = list.substr(start, end - start);
            folders.push_back(folder.empty() ? "./" : folder + "/");
            start = end + 1;
        }
    }
    // A file that may not be run does not end the search, but its reason stays in `why` if no
    // later folder has a runnable one.
    for (const auto& folder : folders) {
        if (IsRunnable(folder + name, why)) {
            return folder + name;
        }
    }
    return {};
}

StartedChild PosixProcessStarter::Start(const std::string& commandLine,
                                        const std::optional<std::string>& input) {
    std::vector<std::string> args = SplitCommandLine(commandLine);
    StartedChild started;
    if (args.empty()) {
        started.failure = StartFailure::NotFound;
        return started;
    }
    started.program = args[0];
    const std::string program = FindProgram(args[0], started.failure);
    if (program.empty()) {
        return started;
    }
    started.failure = StartFailure::Refused;
    // These pointers lead into `args`, which must stay unchanged until the spawn. The child sees
    // the name as typed, not the path found.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        started.systemError = static_cast<unsigned long>(errno);
        return started;
    }
    if (::pipe2(in, O_CLOEXEC) != 0) {
        started.systemError = static_cast<unsigned long>(errno);
        ::close(out[0]);
        ::close(out[1]);
        return started;
    }
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(out[0], F_SETPIPE_SZ, 1024 * 1024);  // a fast child then seldom waits for us
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);

    SpawnSetup setup;
    // The actions run in the child in this order. The copies made by dup2 lack close-on-exec and
    // survive; closing the rest has to come last, as it takes the pipe ends with it.
    posix_spawn_file_actions_adddup2(&setup.actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    // Blocked and ignored signals pass through exec, so the child gets an empty mask and the
    // default SIGPIPE.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setflags(&setup.attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    ::close(in[0]);
    ::close(out[1]);
    // The child's pipe ends are closed here by now: holding the output's write end would keep end
    // of file from ever arriving. posix_spawn returns its error number rather than setting errno.
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        if (spawned == EACCES || spawned == ENOEXEC) {
            started.failure = StartFailure::NotExecutable;
        }
        started.systemError = static_cast<unsigned long>(spawned);
        return started;
    }
    started.child = std::make_unique<PosixChild>(pid, out[0], in[1], input.value_or(std::string{}));
    return started;
}

}  // namespace ddns
