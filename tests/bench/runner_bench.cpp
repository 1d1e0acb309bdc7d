// Collects as much child output as the runner keeps (16 MB) through RunCommand, pumping events
// every 100 ms, and through a plain blocking pipe read (as `child | wc -c` does) in the same run,
// and prints both rates.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/command_line.h"
#include "core/command_runner.h"
#include "platform/posix/process_posix.h"

namespace {

using Clock = std::chrono::steady_clock;
// All the runner keeps: more would measure the cap, not the collection.
constexpr long kBytes = static_cast<long>(ddns::ProcessCommandRunner::kMaxOutputBytes);
constexpr long kMegabytes = kBytes >> 20;

class CountingPump : public ddns::MessagePump {
public:
    long calls = 0;
    void ProcessMessages() override { ++calls; }
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

long PlainPipe(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[64 * 1024];
    long total = 0;
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        total += static_cast<long>(n);
    ::pclose(pipe);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    // With "--keep-memory" freed memory stays with the process, so later rounds measure the
    // collection itself rather than the kernel handing out fresh pages.
    if (argc > 1 && std::string(argv[1]) == "--keep-memory") {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        std::printf("(allocator keeps freed memory)\n");
    }
    const std::string child = std::string(DDNS_TEST_CHILD) + " print " + std::to_string(kBytes);
    ddns::PosixProcessStarter starter;
    CountingPump pump;
    ddns::ProcessCommandRunner runner(starter, pump);

    // What keeping the output in memory costs alone, with no pipe and no child: the ceiling for any
    // collector that returns the output whole.
    double storeOnly = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        std::string kept;
        const std::string chunk(2400, 'x');
        for (long n = 0; n < kBytes; n += 2400)
            kept.append(chunk);
        storeOnly = std::min(storeOnly, Seconds(Clock::now() - start));
    }

    double best[2] = {1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        const long plain =
            PlainPipe("'" + std::string(DDNS_TEST_CHILD) + "' print " + std::to_string(kBytes));
        best[0] = std::min(best[0], Seconds(Clock::now() - start));
        start = Clock::now();
        const std::string out = runner.RunCommand(ddns::QuoteArgument(DDNS_TEST_CHILD) + " print " +
                                                  std::to_string(kBytes));
        best[1] = std::min(best[1], Seconds(Clock::now() - start));
        if (plain != kBytes || static_cast<long>(out.size()) != kBytes) {
            std::fprintf(stderr, "short read: plain %ld, runner %zu\n", plain, out.size());
            return 1;
        }
    }
    const double plainRate = kBytes / best[0] / (1 << 20);
    const double runnerRate = kBytes / best[1] / (1 << 20);
    std::printf("plain pipe read : %8.1f MB/s (%.3f s for %ld MB)\n", plainRate, best[0],
                kMegabytes);
    std::printf("RunCommand      : %8.1f MB/s (%.3f s for %ld MB, %ld pump calls over 3 runs)\n",
                runnerRate, best[1], kMegabytes, pump.calls);
    std::printf("keeping %ld MB   : %8.1f MB/s (%.3f s appending 2400-byte chunks, no pipe)\n",
                kMegabytes, kBytes / storeOnly / (1 << 20), storeOnly);
    std::printf(
        "ratio           : %8.2f of the plain pipe (target: at least 0.50), %.2f of keeping\n",
        runnerRate / plainRate, storeOnly / best[1]);
    return 0;
}
