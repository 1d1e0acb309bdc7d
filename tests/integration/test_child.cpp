// A small program for the runner's tests: each mode does one thing a real child may do.
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void Write(const std::string& s) {
    for (std::size_t done = 0; done < s.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, s.data() + done, s.size() - done);
        if (n <= 0)
            std::exit(3);
        done += static_cast<std::size_t>(n);
    }
}

void SleepMs(long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "print") {  // print N bytes of a repeating pattern
        const long total = std::atol(argv[2]);
        std::string block(64 * 1024, 'x');
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>('a' + i % 26);
        for (long done = 0; done < total;) {
            const long n = std::min<long>(total - done, static_cast<long>(block.size()));
            Write(block.substr(0, static_cast<std::size_t>(n)));
            done += n;
        }
    } else if (mode == "text") {
        Write(argv[2]);
    } else if (mode == "fail") {  // print a text, then end with a status
        Write(argv[2]);
        return std::atoi(argv[3]);
    } else if (mode == "stderr") {
        std::fputs("to stderr", stderr);
        std::fflush(stderr);
        Write("to stdout");
    } else if (mode == "cat") {  // copy standard input, then mark its end
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
            Write(std::string(buffer, static_cast<std::size_t>(n)));
        }
        Write(n == 0 ? "<EOF>" : "<ERR>");
    } else if (mode == "fds") {  // the open descriptors, but the one listing them
        DIR* dir = ::opendir("/proc/self/fd");
        std::string list;
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(dir)) {
                list += std::string(entry->d_name) + " ";
            }
        }
        ::closedir(dir);
        Write(list);
    } else if (mode == "args") {
        for (int i = 2; i < argc; ++i)
            Write(std::string("[") + argv[i] + "]\n");
    } else if (mode == "grandchild") {  // leaves a process that holds standard output open
        if (::fork() == 0) {
            if (argc > 3)
                std::ofstream(argv[3]) << ::getpid();
            SleepMs(std::atol(argv[2]));
            return 0;
        }
        Write("parent done");
    } else if (mode == "hang") {  // never ends, nor does the process it starts
        if (::fork() == 0) {
            std::ofstream(argv[2]) << ::getpid();
            SleepMs(600000);
            return 0;
        }
        Write("started");
        SleepMs(600000);
    } else if (mode == "sleep") {
        SleepMs(std::atol(argv[2]));
        Write("slept");
    } else {
        return 2;
    }
    return 0;
}
