// What verifying the record adds to a cycle: the zone's servers asked COUNT times for NAME, as a
// cycle asks them, with the time of each. Prints figures; checks nothing.
// Usage: dns_verify_bench NAME COUNT  (scripts/bench-dns-verify.sh runs it against BIND)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/network.h"
#include "platform/ldns/zone_servers_ldns.h"
#include "platform/posix/system_resolver_posix.h"

namespace {

class NoWait : public ddns::NetworkWait {
public:
    bool KeepWaiting() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dns_verify_bench NAME COUNT\n");
        return 2;
    }
    const std::string name = argv[1];
    const int count = std::max(1, std::atoi(argv[2]));
    ddns::LdnsZoneServers zone(ddns::PosixSystemResolver);
    NoWait wait;
    std::vector<double> ms;
    int found = 0;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        found += zone.Ask(name, false, wait).zoneFound ? 1 : 0;
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) {
        sum += m;
    }
    std::printf("verifications: %d, zone found in %d\n", count, found);
    std::printf("added time per cycle: mean %.2f ms, median %.2f ms, max %.2f ms\n", sum / count,
                ms[ms.size() / 2], ms.back());
    return 0;
}
