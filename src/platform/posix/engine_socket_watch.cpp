// Tells a face that an engine may have begun to listen, so it finds one started later at once.
#include "platform/posix/engine_socket_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>

#include "platform/posix/file_util.h"

namespace ddns {

EngineSocketWatch::EngineSocketWatch(const std::string& socketPath)
    : folder_(posix::DirName(socketPath)) {
    folderName_ = folder_.substr(folder_.find_last_of('/') + 1);
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        return;
    }
    const std::string parent = posix::DirName(folder_);
    if (::inotify_add_watch(fd_, parent.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    WatchFolder();
}

EngineSocketWatch::~EngineSocketWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void EngineSocketWatch::WatchFolder() {
    folderWatch_ =
        ::inotify_add_watch(fd_, folder_.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR);
}

bool EngineSocketWatch::TakeEvents() {
    if (fd_ < 0) {
        return false;
    }
    bool news = false;
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += sizeof(inotify_event) + event->len;
            if (event->wd == folderWatch_) {
                news = news || (event->mask & IN_IGNORED) == 0;
                if (event->mask & IN_IGNORED) {
                    folderWatch_ = -1;  // the folder went
                }
            } else if (event->len > 0 && folderName_ == event->name) {
                news = true;  // the folder was made: what it holds is watched from now on
            }
        }
    }
    if (folderWatch_ < 0) {
        WatchFolder();
    }
    return news;
}

}  // namespace ddns
