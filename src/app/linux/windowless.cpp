#include "app/linux/windowless.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "app/client.h"
#include "platform/posix/address_watch_netlink.h"
#include "platform/posix/sleep_watch.h"

namespace ddns {
namespace {

using Clock = std::chrono::steady_clock;

// A periodic timer of the loop below.
class LoopTimer : public TickSource {
public:
    explicit LoopTimer(std::function<void()> fire) : fire_(std::move(fire)) {}
    void Start(std::chrono::milliseconds period) override {
        period_ = period;
        due_ = Clock::now() + period;
    }
    void Stop() override { due_.reset(); }

    const std::optional<Clock::time_point>& due() const { return due_; }
    // Ticks once when due; ticks missed meanwhile are not made up.
    void FireIfDue(Clock::time_point now) {
        if (!due_ || now < *due_) {
            return;
        }
        due_ = now + period_;
        fire_();
    }

private:
    std::function<void()> fire_;
    std::chrono::milliseconds period_{0};
    std::optional<Clock::time_point> due_;
};

// A message loop without a window: descriptors that ask for work when readable, and timers.
// Waits of the cycles (for a child, for the network) let it handle what is waiting.
class PollLoop : public MessagePump {
public:
    void Watch(int fd, std::function<void()> ready) {
        if (fd >= 0) {
            watched_.push_back({fd, std::move(ready)});
        }
    }
    void AddTimer(LoopTimer& timer) { timers_.push_back(&timer); }
    void ProcessMessages() override { Dispatch(std::chrono::milliseconds(0)); }
    void Run() {
        while (!quit_) {
            Dispatch(std::nullopt);
        }
    }
    void Quit() { quit_ = true; }

private:
    struct Watched {
        int fd;
        std::function<void()> ready;
    };

    // Handles what is ready, after waiting at most `wait` (nullopt: until the next timer).
    void Dispatch(std::optional<std::chrono::milliseconds> wait) {
        const auto now = Clock::now();
        for (const LoopTimer* timer : timers_) {
            if (timer->due()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    std::max(Clock::duration::zero(), *timer->due() - now));
                wait = wait ? std::min(*wait, left) : left;
            }
        }
        std::vector<pollfd> fds;
        for (const Watched& w : watched_) {
            fds.push_back({w.fd, POLLIN, 0});
        }
        const int timeout = wait ? static_cast<int>(wait->count()) : -1;
        if (::poll(fds.data(), fds.size(), timeout) > 0) {
            for (std::size_t i = 0; i < fds.size() && !quit_; ++i) {
                if (fds[i].revents != 0) {
                    watched_[i].ready();
                }
            }
        }
        for (LoopTimer* timer : timers_) {
            if (!quit_) {
                timer->FireIfDue(Clock::now());
            }
        }
    }

    std::vector<Watched> watched_;
    std::vector<LoopTimer*> timers_;
    bool quit_ = false;
};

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

    if (start.early) {
        client.TakeOver(*start.early);
    }
    mainForm.Handle([&] { mainForm.FormCreate(); });
    loop.Run();
    return 0;
}

}  // namespace ddns
