// The kernel's addresses, in a network namespace of the test's own: a new address counts as an
// event, what was there, loopback, link-local and a refresh of a known address do not; and of
// the IPv6 addresses the stable global one is chosen for the AAAA record.
#include "platform/posix/address_watch_netlink.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/posix/interface_addresses_netlink.h"
#include "platform/posix/sleep_watch.h"

namespace ddns::test {
namespace {

// What the watch says after `command`, once the kernel's answer had time to come.
bool HeardAfter(NetlinkAddressWatch& watch, const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::_Exit(90);
    }
    pollfd p{watch.Descriptor(), POLLIN, 0};
    ::poll(&p, 1, 500);
    return watch.TakeEvents();
}

// Runs in a child in a new network namespace; its exit status is the number of the first
// step that went wrong, 0 when none did.
int WatchInANamespace() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return 99;
    }
    if (std::system("ip link set lo up && ip addr add 198.51.100.1/24 dev lo") != 0) {
        return 98;
    }
    NetlinkAddressWatch watch;
    if (watch.Descriptor() < 0) {
        return 97;
    }
    const std::pair<const char*, bool> steps[] = {
        {"ip addr add 192.0.2.10/24 dev lo", true},  // the network came
        {"ip addr change 192.0.2.10/24 dev lo valid_lft 600 preferred_lft 600",
         false},                                                     // a refresh
        {"ip addr add 127.0.0.2/8 dev lo", false},                   // loopback
        {"ip addr add fe80::10/64 dev lo scope link nodad", false},  // link-local
        {"ip addr add 2001:db8::10/64 dev lo nodad", true},
        {"ip addr del 192.0.2.10/24 dev lo", false},  // gone
        {"ip addr add 192.0.2.10/24 dev lo", true},   // and back
    };
    int step = 1;
    for (const auto& [command, counts] : steps) {
        if (HeardAfter(watch, command) != counts) {
            return step;
        }
        ++step;
    }
    return 0;
}

// The exit status of `steps` run in a child, or -1 when the child did not exit.
int InAChild(int (*steps)()) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::_Exit(steps());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(AddressWatch, HearsANewAddressInANamespaceAndNothingElse) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a network namespace needs root";
    }
    EXPECT_EQ(InAChild(WatchInANamespace), 0) << "the step that went wrong (90: a command failed)";
}

// The machine's IPv6 addresses as the kernel describes them, in a namespace with a veth pair
// (both ends inside): of a stable, a deprecated, a ULA, a link-local and a tentative address,
// the stable one is chosen. Exit status as above.
int ChooseInANamespace() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return 99;
    }
    const char* setup =
        "ip link set lo up && ip link add v0 type veth peer name v1 && ip link set v0 up && "
        "ip link set v1 up && "
        "ip addr add 2001:db8:1::20/64 dev v0 nodad && "
        "ip addr add 2001:db8:1::10/64 dev v0 nodad preferred_lft 0 && "
        "ip addr add fd00::10/64 dev v0 nodad && "
        "ip addr add fe80::10/64 dev v0 nodad && "
        "ip addr add 2001:db8:1::5/64 dev v1";  // still tentative: duplicate detection runs
    if (std::system(setup) != 0) {
        return 98;
    }
    NetlinkInterfaceAddresses interfaces;
    const auto found = interfaces.Ipv6Addresses();
    if (found.size() < 5) {
        return 1;
    }
    return ChooseIpv6Address(found) == "2001:db8:1::20" ? 0 : 2;
}

TEST(InterfaceAddresses, ChoosesTheStableAddressOfAVethPairInANamespace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a network namespace needs root";
    }
    EXPECT_EQ(InAChild(ChooseInANamespace), 0)
        << "1: too few addresses read, 2: the wrong one chosen, 98: no veth pair";
}

// Sleep cannot be had in a test; what can be seen is that a watch that just started has its
// timer and has not seen the machine sleep.
TEST(SleepWatch, StartsWithItsTimerAndNoSleepSeen) {
    SleepWatch watch;
    EXPECT_GE(watch.Descriptor(), 0);
    EXPECT_FALSE(watch.Woke());
}

}  // namespace
}  // namespace ddns::test
