// The program with no window when its module cannot be loaded: lines on standard error.
#include "app/linux/windowless.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/linux/poll_loop.h"
#include "app/linux/tray_shell.h"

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
    void ShowHistory(const std::string& text) override { Tell(text); }

private:
    PollLoop& loop_;
    std::string told_;
};

// The shell with no window: a poll loop, boxes and the status as lines on standard error.
class WindowlessShell : public TrayShell {
public:
    MessagePump& pump() override { return loop_; }
    ErrorBox& errorBox() override { return errorBox_; }
    FormPlatform& view() override { return view_; }
    std::unique_ptr<TickSource> Timer(std::function<void()> fired) override {
        auto timer = std::make_unique<LoopTimer>(std::move(fired));
        loop_.AddTimer(*timer);
        return timer;
    }
    using TrayShell::Watch;
    void Watch(std::function<int()> fd, std::function<void()> ready) override {
        loop_.Watch(std::move(fd), std::move(ready));
    }
    void Attach(TmainForm& form) override { form_ = &form; }
    void Handle(const std::function<void()>& handler) override { form_->Handle(handler); }
    void OtherCopyStarted() override {}  // there is no window to bring forward
    void Run() override { loop_.Run(); }

private:
    PollLoop loop_;
    TextErrorBox errorBox_;
    WindowlessView view_{loop_};
    TmainForm* form_ = nullptr;
};

}  // namespace

int RunWithoutWindow(const DesktopStart& start) {
    WindowlessShell shell;
    return RunTray(start, shell);
}

}  // namespace ddns
