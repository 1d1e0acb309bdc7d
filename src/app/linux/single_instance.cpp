// One running copy per user and executable, and a second start's request to the first.
#include "app/linux/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/instance_name.h"
#include "common/ascii_text.h"

namespace ddns {
namespace {

// A folder only this user can enter: theirs, a directory itself (not a link), mode 0700.
bool IsPrivateFolder(const std::string& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Where temporary files go: $TMPDIR, else /tmp.
std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

// The session's runtime folder; without one, a private folder of this user's in the temporary
// folder. A folder of that name that another user made is not used: then a fresh private one
// is, and `shared` says that copies started elsewhere will not find this one.
std::string RuntimeFolder(bool& shared) {
    shared = true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && IsPrivateFolder(runtime)) {
        return runtime;
    }
    const std::string folder = TempFolder() + "/varkel-ddns-" + std::to_string(::geteuid());
    ::mkdir(folder.c_str(), 0700);
    if (IsPrivateFolder(folder)) {
        return folder;
    }
    shared = false;
    std::string fresh = folder + "-XXXXXX";
    if (::mkdtemp(fresh.data()) == nullptr) {
        return {};
    }
    return fresh;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const std::string& executablePath) {
    bool shared = true;
    const std::string folder = RuntimeFolder(shared);
    if (!shared) {
        problem_ = "the folder " + TempFolder() + "/varkel-ddns-" + std::to_string(::geteuid()) +
                   " belongs to another user or is open to others";
    }
    std::string upper = executablePath;
    for (char& c : upper) {
        c = UpperAscii(c);
    }
    const std::string base = folder + "/" + InstanceName(upper);
    lockPath_ = base + ".lock";
    socketPath_ = base + ".sock";
}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

bool SingleInstanceGuard::Register() {
    lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        problem_ = "cannot open " + lockPath_ + ": " + std::strerror(errno);
        return true;  // better a copy too many than none at all
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        Listen();
        return true;
    }
    const int error = errno;
    ::close(lockFd_);
    lockFd_ = -1;
    if (error != EWOULDBLOCK) {
        problem_ = "cannot lock " + lockPath_ + ": " + std::strerror(error);
        return true;
    }
    AskRunningCopy();
    return false;
}

void SingleInstanceGuard::Listen() {
    sockaddr_un address;
    if (!SocketAddress(socketPath_, address)) {
        return;
    }
    ::unlink(socketPath_.c_str());  // left by a killed copy: the lock says none runs
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0) {
        if (listenFd_ >= 0)
            ::close(listenFd_);
        listenFd_ = -1;
    }
}

bool SingleInstanceGuard::TakeRequests() {
    bool asked = false;
    int peer;
    while (listenFd_ >= 0 && (peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
        ::close(peer);
        asked = true;
    }
    return asked;
}

void SingleInstanceGuard::AskRunningCopy() const {
    sockaddr_un address;
    if (!SocketAddress(socketPath_, address)) {
        return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        // Connecting is the whole message; a copy that is not listening yet is simply not asked.
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::close(fd);
    }
}

}  // namespace ddns
