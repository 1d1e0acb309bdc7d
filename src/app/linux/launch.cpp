// The Linux start-up: single instance, signals, the early first cycle, then the window's module.
#include "app/linux/launch.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <string>

#include "app/early_cycle.h"
#include "app/linux/desktop_start.h"
#include "app/linux/engine_main.h"
#include "app/linux/posix_system.h"
#include "app/linux/single_instance.h"
#include "app/linux/windowless.h"
#include "platform/posix/engine_socket_client.h"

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

// The window's module, beside this library (so wherever the program was built or installed);
// nullptr with the reason in `problem` when it cannot be loaded.
DesktopEntry LoadDesktopModule(std::string& problem) {
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&LoadDesktopModule), &self) == 0 || !self.dli_fname) {
        problem = "its own library cannot be found";
        return nullptr;
    }
    std::string path = self.dli_fname;
    path = path.substr(0, path.rfind('/') + 1) + kDesktopModuleName;
    // It stays loaded: Qt's objects may outlive the call.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        problem = ::dlerror();
        return nullptr;
    }
    auto entry = reinterpret_cast<DesktopEntry>(::dlsym(module, kDesktopEntryName));
    if (!entry) {
        problem = path + " is not its window's module";
    }
    return entry;
}

}  // namespace

int StartDesktop(int argc, char** argv, const BuildSettings& settings) {
    if (argc > 1 && std::string(argv[1]) == "--engine") {
        return RunEngine(settings, WatchTerminationSignals());
    }
    PosixSystem system(settings);
    SingleInstanceGuard guard(system.parts().place.ExecutablePath());
    if (!guard.Register()) {
        return 0;
    }
    if (!guard.problem().empty()) {
        std::fprintf(stderr,
                     "varkel-ddns-client: running without the check for a second copy: %s\n",
                     guard.problem().c_str());
    }
    const int signals = WatchTerminationSignals();

    // Where the machine's engine runs, it sends: this program only shows what it does.
    EngineSocketClient engine(settings.engineSocket, settings.engineUser);
    const bool follows = !system.OwnAccount() && engine.Connect();
    const auto early = follows ? nullptr : EarlyCycle::Begin(system.parts());
    if (early && !AwaitEarlyCycle(*early, signals)) {
        return 0;  // what the cycle still waits for gives up as it ends
    }
    const DesktopStart start{argc, argv, &system, &guard, signals, early.get(), &engine};
    std::string problem;
    if (const DesktopEntry entry = LoadDesktopModule(problem)) {
        return entry(&start);
    }
    std::fprintf(stderr,
                 "varkel-ddns-client: cannot show its window (%s); it keeps the address up to "
                 "date without it\n",
                 problem.c_str());
    return RunWithoutWindow(start);
}

}  // namespace ddns
