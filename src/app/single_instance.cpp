/*
 * Decides by a file lock whether this process is the first copy of its executable, and passes a
 * later start on to that copy over a Unix socket. The constructor derives both paths from one key;
 * Register takes the lock, then either Listen opens the socket or AskRunningCopy connects to it.
 * The lock alone decides: when the socket fails, the first copy still runs but cannot be asked.
 * Requests arrive through a Qt notifier, so they need a running event loop.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QDir>

#include "app/instance_name.h"

namespace ddns {
namespace {

std::string RuntimeFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
        return runtime.toStdString();
    }
    // No session folder: a private one of this user's.
    const std::string folder =
        QDir::tempPath().toStdString() + "/varkel-ddns-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 characters pass and
    // 108 are refused.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& executablePath) {
    const std::string base =
        RuntimeFolder() + "/" + InstanceName(executablePath.toUpper().toStdString());
    lockPath_ = base + ".lock";
    socketPath_ = base + ".sock";
}

SingleInstanceGuard::~SingleInstanceGuard() {
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    // The lock is released last, so the unlink above cannot remove the socket of a copy that has
    // just taken over.
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

bool SingleInstanceGuard::Register() {
    lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a later copy fail at once instead of waiting for the first to end. The lock
    // lasts while lockFd_ stays open.
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        Listen();
        return true;
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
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
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        int peer;
        // Empties the whole queue; the non-blocking listener ends the loop once nobody waits.
        // Three queued starts call activate_ three times.
        while ((peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
            ::close(peer);
            if (activate_)
                activate_();
        }
    });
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

void SingleInstanceGuard::OnActivationRequest(std::function<void()> activate) {
    activate_ = std::move(activate);
}

}  // namespace ddns
