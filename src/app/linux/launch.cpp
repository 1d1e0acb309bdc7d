#include "app/linux/launch.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/early_cycle.h"
#include "app/linux/desktop_start.h"
#include "app/linux/settings_hives.h"
#include "app/linux/single_instance.h"
#include "platform/posix/interface_addresses_netlink.h"
#include "platform/posix/place_posix.h"
#include "platform/posix/process_posix.h"
#include "platform/posix/protection_sodium.h"
#include "platform/posix/tcp_connector_posix.h"

namespace ddns {
namespace {

// How long the window waits for the first cycle: a slow check must not keep it away longer.
constexpr std::chrono::milliseconds kWindowWait{500};

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
}

// The end of the session (or any polite request to stop) makes the returned descriptor
// readable, so that the program ends as Exit ends it; -1 when it cannot be watched.
int WatchTerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        ::sigaction(sig, &action, nullptr);
    }
    return signalPipe[0];
}

bool Readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&entry, 1, 0) > 0;
}

// Waits until `early` ends or kWindowWait has passed; false when asked to end meanwhile.
bool AwaitEarlyCycle(EarlyCycle& early, int signals) {
    constexpr std::chrono::milliseconds kLook{10};
    for (auto waited = kLook; !early.WaitFor(kLook); waited += kLook) {
        if (Readable(signals)) {
            return false;
        }
        if (waited >= kWindowWait) {
            break;
        }
    }
    return true;
}

int RunDesktopModule(const std::string& path, const DesktopStart& start) {
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "varkel-ddns-client: cannot load its window: %s\n", ::dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<DesktopEntry>(::dlsym(module, kDesktopEntryName));
    if (!entry) {
        std::fprintf(stderr, "varkel-ddns-client: %s is not its window's module\n", path.c_str());
        return 1;
    }
    return entry(&start);  // the module stays loaded: Qt's objects may outlive the call
}

}  // namespace

int StartDesktop(int argc, char** argv, const BuildSettings& settings,
                 const std::string& desktopModule) {
    PosixPlace place;
    SingleInstanceGuard guard(place.ExecutablePath());
    if (!guard.Register()) {
        return 0;
    }
    if (!guard.problem().empty()) {
        std::fprintf(stderr,
                     "varkel-ddns-client: running without the check for a second copy: %s\n",
                     guard.problem().c_str());
    }
    const int signals = WatchTerminationSignals();

    // The first cycle's own parts: the window builds its own, to use while this one works.
    SettingsHives hives(settings);
    SodiumProtection protection(settings.machineDir);
    PosixProcessStarter starter;
    TcpConnector connector;
    NetlinkInterfaceAddresses interfaces;
    const auto early =
        EarlyCycle::Begin({hives.hive, protection, place, starter, connector, interfaces, "curl",
                           settings.addressEchoUrl, settings.updateUrl});
    if (early && !AwaitEarlyCycle(*early, signals)) {
        return 0;  // what the cycle still waits for gives up as it ends
    }
    return RunDesktopModule(desktopModule, {argc, argv, &settings, &guard, signals, early.get()});
}

}  // namespace ddns
