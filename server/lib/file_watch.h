// Tells of each change to one file, on a thread of its own.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace ddns::server {

// Watches one file's folder with inotify and calls `changed` on a thread of its own whenever
// the file is written, replaced or removed (and when the kernel lost track of events). Watches
// nothing where inotify cannot: `Watching()` then says so.
class FileWatch {
public:
    FileWatch(const std::string& path, std::function<void()> changed);
    ~FileWatch();  // ends the thread
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    bool Watching() const { return thread_.joinable(); }

private:
    void Run(const std::string& name);

    std::function<void()> changed_;
    int inotify_ = -1;
    int wake_ = -1;  // an eventfd that ends the thread
    std::thread thread_;
};

}  // namespace ddns::server
