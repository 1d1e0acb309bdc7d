// Tells of each change to one file, on a thread of its own.
#include "lib/file_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace ddns::server {

// Reduces a folder's inotify events to one callback per wake-up that concerns the file. The folder
// is watched because a watch on the file itself would follow the old inode once another file is
// renamed over it. Run sleeps in poll on two descriptors, inotify for events and the eventfd for
// the end.
FileWatch::FileWatch(const std::string& path, std::function<void()> changed)
    : changed_(std::move(changed)) {
    const auto slash = path.find_last_of('/');
    // "/a.conf" splits into "/" and "a.conf": keeping the slash stops the folder from becoming
    // empty.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inotify_ < 0 || wake_ < 0 ||
        inotify_add_watch(
            inotify_, folder.c_str(),
            IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ATTRIB | IN_ONLYDIR) < 0) {
        return;  // not watching: the owner looks for changes itself
    }
    thread_ = std::thread([this, name] { Run(name); });
}

// Wakes the thread, joins it, and only then closes the descriptors it polls. A callback under way
// is waited for, so it must not destroy its own watch: a thread cannot join itself.
FileWatch::~FileWatch() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
        thread_.join();
    }
    for (int fd : {inotify_, wake_}) {
        if (fd >= 0)
            close(fd);
    }
}

void FileWatch::Run(const std::string& name) {
    pollfd watched[] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    alignas(inotify_event) char buffer[4096];
    while (poll(watched, 2, -1) >= 0 || errno == EINTR) {
        if (watched[1].revents)
            return;
        if (!(watched[0].revents & POLLIN))
            continue;
        bool ours = false;
        // Reads until the non-blocking descriptor is empty, so a burst of events leads to a single
        // callback.
        for (ssize_t got; (got = read(inotify_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An overflow event carries no name, so it counts as a change to the file.
                ours = ours || (event->mask & IN_Q_OVERFLOW) ||
                       (event->len > 0 && name == event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (ours)
            changed_();
    }
}

}  // namespace ddns::server
