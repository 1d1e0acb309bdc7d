// `--engine` on Linux: the engine's lock, socket and poll loop.
#include "app/linux/engine_main.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/engine.h"
#include "app/engine_program.h"
#include "app/linux/poll_loop.h"
#include "app/linux/posix_system.h"
#include "platform/posix/address_watch_netlink.h"
#include "platform/posix/engine_socket_server.h"
#include "platform/posix/file_util.h"
#include "platform/posix/sleep_watch.h"

namespace ddns {
namespace {

// Keeps one machine store's address up to date without a window: RunEngine takes the store's lock,
// builds the engine over a poll loop, opens the faces' socket, then starts the first cycle and
// loops. Timers, faces' requests, address changes, wake-ups and the request to end come in as
// callbacks of that one loop and act on the same engine. A lock or socket that cannot be had
// returns 1 before the service is started.
void Log(const std::string& text) {
    std::fprintf(stderr, "varkel-ddns-client engine: %s\n", text.c_str());
}

// The one engine for a store holds this lock on a file in the store's folder for its life.
class EngineLock {
public:
    explicit EngineLock(const std::string& path) : fd_(posix::OpenSharedLockFile(path)) {}
    ~EngineLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

    bool Opened() const { return fd_ >= 0; }
    // Does not wait: while another engine holds the lock, this fails at once. Closing the
    // descriptor gives the lock up, so a file left behind blocks nobody.
    bool Take() { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

private:
    int fd_;
};

}  // namespace

int RunEngine(const BuildSettings& settings, int signalDescriptor) {
    const std::string lockPath = settings.machineDir + "/engine.lock";
    // Declared first, so destroyed last: the store stays locked until the engine and its socket
    // are gone.
    EngineLock lock(lockPath);
    if (!lock.Take()) {
        Log(lock.Opened() ? "another engine already keeps the settings in " + settings.machineDir +
                                " up to date; this one ends"
                          : "cannot open " + lockPath + ": " + std::strerror(errno));
        return 1;
    }
    PosixSystem system(settings, PosixSystem::Stores::MachineOnly);
    PollLoop loop;
    NoUserBox box;
    // The engine needs its timers to be built and they need the engine to fire, so they reach it
    // through this pointer, set before the loop runs.
    Engine* engine = nullptr;
    LoopTimer ticks([&] { engine->cycle().Timer1Timer(); });
    LoopTimer retryTicks([&] { engine->cycle().RetryTimer(); });
    Engine built(system.parts(), loop, box, ticks, retryTicks);
    engine = &built;
    EngineProgram<EngineSocketServer> program(built, Log, settings.machineDir);
    for (LoopTimer* timer : {&ticks, &retryTicks, &program.sweep()}) {
        loop.AddTimer(*timer);
    }

    posix::MakeFolders(posix::DirName(settings.engineSocket), 0755);
    if (const auto problem = program.server.Listen(settings.engineSocket)) {
        Log(*problem);
        return 1;
    }
    loop.Watch(program.server.Descriptor(), [&] {
        program.server.Serve();
        program.Served();
    });
    // This may run inside a cycle's wait, where Quit alone would not end the cycle; hence Stop
    // first.
    loop.Watch(signalDescriptor, [&] {
        built.cycle().Stop();
        loop.Quit();
    });
    NetlinkAddressWatch addresses;
    loop.Watch(addresses.Descriptor(), [&] {
        if (addresses.TakeEvents())
            built.cycle().OnSystemEvent(SystemEvent::AddressAdded);
    });
    SleepWatch sleep;
    loop.Watch(sleep.Descriptor(), [&] {
        if (sleep.Woke())
            built.cycle().OnSystemEvent(SystemEvent::Resumed);
    });

    Log("keeps the settings in " + settings.machineDir + " up to date; faces connect at " +
        settings.engineSocket);
    // Comes after the watches, so a request to end during the first cycle is seen; Run then
    // returns at once.
    program.service.Start();
    loop.Run();
    Log("ends");
    return 0;
}

}  // namespace ddns
