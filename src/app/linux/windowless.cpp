// The program with no window when its module cannot be loaded: lines on standard error.
#include "app/linux/windowless.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "app/client.h"
#include "app/engine_face.h"
#include "app/linux/poll_loop.h"
#include "platform/posix/address_watch_netlink.h"
#include "platform/posix/engine_socket_watch.h"
#include "platform/posix/sleep_watch.h"

namespace ddns {
namespace {

void Tell(const std::string& text) {
    std::fprintf(stderr, "varkel-ddns-client: %s\n", text.c_str());
}

// Boxes become lines on standard error: nobody is there to click them away.
class TextErrorBox : public ErrorBox {
public:
    void ShowError(const std::string& message) override { Tell(message); }
};

// The window's place, with no window: the status is told each time it changes.
class WindowlessView : public FormPlatform {
public:
    explicit WindowlessView(PollLoop& loop) : loop_(loop) {}
    void ShowWindow() override {}
    void HideWindow() override {}
    void SetTrayActive(bool) override {}
    void ShowStatus(const std::string& status, bool) override {
        if (status != told_) {
            Tell(status);
            told_ = status;
        }
    }
    void Notify(const std::string&, const std::string&) override {}  // the status tells it
    std::optional<std::string> RunOpenDialog(const std::string&) override { return std::nullopt; }
    void ShowApplicationError(const std::string& text) override { Tell(text); }
    void Terminate() override { loop_.Quit(); }

private:
    PollLoop& loop_;
    std::string told_;
};

}  // namespace

int RunWithoutWindow(const DesktopStart& start) {
    PollLoop loop;
    TextErrorBox errorBox;
    WindowlessView view(loop);
    TmainForm* form = nullptr;
    LoopTimer ticks([&] { form->Handle([&] { form->Timer1Timer(); }); });
    LoopTimer retryTicks([&] { form->Handle([&] { form->RetryTimerTimer(); }); });
    loop.AddTimer(ticks);
    loop.AddTimer(retryTicks);

    Client client(start.system->parts(), {loop, errorBox, ticks, retryTicks, view});
    TmainForm& mainForm = client.form();
    form = &mainForm;

    loop.Watch(start.signalDescriptor, [&] { mainForm.Handle([&] { mainForm.EndSession(); }); });
    SingleInstanceGuard& guard = *start.guard;
    loop.Watch(guard.Descriptor(), [&] { guard.TakeRequests(); });
    NetlinkAddressWatch addresses;
    loop.Watch(addresses.Descriptor(), [&] {
        if (addresses.TakeEvents())
            mainForm.Handle([&] { mainForm.SystemEventHappened(SystemEvent::AddressAdded); });
    });
    SleepWatch sleep;
    loop.Watch(sleep.Descriptor(), [&] {
        if (sleep.Woke())
            mainForm.Handle([&] { mainForm.SystemEventHappened(SystemEvent::Resumed); });
    });

    // Where the machine's engine runs, this program is its face, woken by the engine's words and
    // by an engine that may have come.
    EngineSocketClient& engine = *start.engine;
    EngineSocketWatch appearing(engine.Path());
    EngineFace face(client.home(), engine, [&start] { return start.system->OwnAccount(); },
                    {.ofWords = true, .ofNewEngine = &appearing});
    auto plan = [](LoopTimer& timer, std::optional<std::chrono::milliseconds> next) {
        next ? timer.Start(*next) : timer.Stop();
    };
    LoopTimer look([&] {
        look.Start(EngineFace::kWhileAlone);  // should the look fail
        mainForm.Handle([&] { plan(look, face.Look()); });
    });
    loop.AddTimer(look);
    loop.Watch([&engine] { return engine.Descriptor(); },
               [&] { mainForm.Handle([&] { plan(look, face.Look()); }); });
    loop.Watch(appearing.Descriptor(), [&] {
        if (appearing.TakeEvents() && !client.home().Following())
            mainForm.Handle([&] { plan(look, face.Look()); });
    });
    plan(look, face.Find());

    if (start.early) {
        client.TakeOver(*start.early);
    }
    mainForm.Handle([&] { mainForm.FormCreate(); });
    loop.Run();
    return 0;
}

}  // namespace ddns
