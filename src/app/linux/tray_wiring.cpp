// The tray program's one wiring, over a shell: Qt's window and loop, or a loop with no window.
#include <malloc.h>

#include <chrono>
#include <optional>

#include "app/client.h"
#include "app/engine_face.h"
#include "app/linux/tray_shell.h"
#include "platform/posix/address_watch_netlink.h"
#include "platform/posix/engine_socket_watch.h"
#include "platform/posix/sleep_watch.h"

namespace ddns {

int RunTray(const DesktopStart& start, TrayShell& shell) {
    TmainForm* form = nullptr;
    // Memory a cycle freed goes back to the system: the program waits most of its life.
    auto ticks = shell.Timer([&] {
        shell.Handle([&] { form->Timer1Timer(); });
        ::malloc_trim(0);
    });
    auto retryTicks = shell.Timer([&] { shell.Handle([&] { form->RetryTimerTimer(); }); });
    Client client(start.system->parts(),
                  {shell.pump(), shell.errorBox(), *ticks, *retryTicks, shell.view()});
    TmainForm& mainForm = client.form();
    form = &mainForm;
    shell.Attach(mainForm);

    // The end of the session (or any polite request to stop) ends the program as Exit does.
    shell.Watch(start.signalDescriptor, [&] { shell.Handle([&] { mainForm.EndSession(); }); });
    SingleInstanceGuard& guard = *start.guard;
    shell.Watch(guard.Descriptor(), [&] {
        if (guard.TakeRequests())
            shell.OtherCopyStarted();
    });
    // Waking from sleep and an interface's new address each ask for a check.
    NetlinkAddressWatch addresses;
    shell.Watch(addresses.Descriptor(), [&] {
        if (addresses.TakeEvents())
            shell.Handle([&] { mainForm.SystemEventHappened(SystemEvent::AddressAdded); });
    });
    SleepWatch sleep;
    shell.Watch(sleep.Descriptor(), [&] {
        if (sleep.Woke())
            shell.Handle([&] { mainForm.SystemEventHappened(SystemEvent::Resumed); });
    });

    // Where the machine's engine runs, this program is its face, woken by the engine's words and
    // by an engine that may have come.
    EngineSocketClient& engine = *start.engine;
    EngineSocketWatch appearing(engine.Path());
    EngineFace face(
        client.home(), engine, [&start] { return start.system->OwnAccount(); },
        {.ofWords = true, .ofNewEngine = &appearing},
        [&mainForm](const std::string& why) { mainForm.EngineLetGo(why); });
    std::unique_ptr<TickSource> look;
    auto plan = [&](std::optional<std::chrono::milliseconds> next) {
        next ? look->Start(*next) : look->Stop();
    };
    auto lookNow = [&] {
        look->Start(EngineFace::kWhileAlone);  // should the look fail
        shell.Handle([&] { plan(face.Look()); });
    };
    look = shell.Timer(lookNow);
    shell.Watch([&engine] { return engine.Descriptor(); }, lookNow);
    shell.Watch(appearing.Descriptor(), [&] {
        if (appearing.TakeEvents() && !client.home().Following())
            lookNow();
    });
    plan(face.Find());

    if (start.early) {
        client.TakeOver(*start.early);
    }
    shell.Handle([&] { mainForm.FormCreate(); });
    ::malloc_trim(0);
    shell.Run();
    return 0;
}

}  // namespace ddns
