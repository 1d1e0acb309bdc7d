// Soak: the real cycle (HTTP client, hive file, command runner, curl) against the local service,
// for many forced cycles with a new address each time. Prints resident memory and open
// descriptors at the start, after a warm-up and at the end; they should not grow.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/cycle_error_box.h"
#include "core/update_cycle.h"
#include "integration/local_service.h"
#include "integration/open_descriptors.h"
#include "platform/posix/place_posix.h"
#include "platform/posix/process_posix.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/tcp_connector_posix.h"
#include "unit/fake_parts.h"
#include "unit/plain_wait.h"

namespace {

long ResidentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void Print(const char* when, int cycles) {
    std::printf("%-14s cycles %5d  resident %6ld KiB  descriptors %d\n", when, cycles,
                ResidentKilobytes(), ddns::test::OpenDescriptors());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ddns;
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 3000;
    test::LocalService service({"--account=bob:soak-pass", "--host=bob:home.example"});
    test::TempDir work;
    HiveFile hive(work / "machine");
    ClientConfig config;
    config.FUsername = "bob";
    config.FPassword = "soak-pass";
    config.chkCustomIPScript = true;  // the echo's address goes into each update
    PosixProcessStarter starter;
    test::NoPump pump;
    test::RecordingBox box;
    CycleErrorBox cycleBox(box, config);
    ProcessCommandRunner runner(starter, pump);
    TcpConnector connector;
    test::PlainWait wait;
    HttpClient http(connector, wait);
    AddressCheck check(config, hive, runner, http, service.EchoUrl());
    UpdateCommandBuilder builder("curl", service.UpdateUrl());
    PosixPlace place;
    test::NoTicks ticks;
    test::NoTicks retryTicks;
    IntervalTimer timer(ticks);
    UpdateCycle cycle(config, check, builder, runner, place, timer, {retryTicks});
    cycleBox.Attach(cycle);
    cycle.Listen(cycleBox);

    const auto start = std::chrono::steady_clock::now();
    Print("start", 0);
    for (int i = 1; i <= cycles; ++i) {
        service.SetEcho("198.51." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256));
        config.chkOverride = i % 2 == 0;  // half of them forced as well
        cycle.UpdateDNS();
        if (i == 100) {
            Print("after warm-up", i);
        }
    }
    Print("end", cycles);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto updates = service.Updates().size();
    std::printf("%zu updates reached the service in %.1f s (%.1f ms a cycle); %zu error boxes\n",
                updates, seconds, 1000 * seconds / cycles, box.shown.size());
    return updates == static_cast<std::size_t>(cycles) && box.shown.empty() ? 0 : 1;
}
