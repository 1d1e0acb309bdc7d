/*
 * Helpers that let tests work in a temporary folder of their own and run a function without root's
 * rights. The user switch happens in a forked child, so the test process itself stays root, and
 * the result travels back as the child's exit status.
 */
#include "integration/temp_dir.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ddns::test {

namespace {
constexpr uid_t kNobody = 65534;
}

TempDir::TempDir() {
    // mkdtemp fills in the X's in place and creates the folder with mode 0700, so chmod must widen
    // it before another user can enter.
    std::string pattern = "/tmp/ddns-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    ::chmod(pattern.c_str(), 0755);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

bool CanSwitchUser() {
    return ::geteuid() == 0;
}

bool SwitchToNobody() {
    // The group goes first: after setuid the process no longer has the right to change it.
    return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

int RunAsNobody(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!SwitchToNobody()) {
            ::_exit(255);
        }
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace ddns::test
