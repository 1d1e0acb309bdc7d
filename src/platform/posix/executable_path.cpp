// The running executable's own path, from /proc.
#include "platform/posix/executable_path.h"

#include <unistd.h>

#include <climits>

namespace ddns::posix {

// Reads the link /proc/self/exe to find the running program, giving an empty string on failure.
std::string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string{};
}

std::string ExecutableFolder() {
    std::string path = ExecutablePath();
    // For an empty path rfind gives npos, and adding 1 wraps to 0, so the folder is empty too.
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace ddns::posix
