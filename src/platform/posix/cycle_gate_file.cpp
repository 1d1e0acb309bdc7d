// The cycle gate as a lock on a file beside the settings.
#include "platform/posix/cycle_gate_file.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/posix/file_util.h"

namespace ddns {
namespace {
constexpr auto kRetry = std::chrono::milliseconds(50);
}  // namespace

FileCycleGate::~FileCycleGate() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool FileCycleGate::Enter(NetworkWait& wait) {
    if (fd_ < 0) {
        fd_ = posix::OpenSharedLockFile(path_);
    }
    if (fd_ < 0) {
        return true;
    }
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return true;  // a file system without locks: nothing to share it with
        }
        if (!wait.KeepWaiting()) {
            return false;
        }
        std::this_thread::sleep_for(kRetry);
    }
    return true;
}

void FileCycleGate::Leave() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
    }
}

}  // namespace ddns
