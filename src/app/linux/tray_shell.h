// The tray program's one wiring, over a shell: Qt's window and loop, or a loop with no window.
#pragma once

#include <functional>
#include <memory>

#include "app/linux/desktop_start.h"
#include "core/command_runner.h"
#include "core/interval_timer.h"
#include "core/process.h"
#include "ui/main_form.h"

namespace ddns {

// What the tray program's wiring needs of its loop and window.
class TrayShell {
public:
    virtual ~TrayShell() = default;
    virtual MessagePump& pump() = 0;
    virtual ErrorBox& errorBox() = 0;
    virtual FormPlatform& view() = 0;
    // A periodic timer calling `fired`.
    virtual std::unique_ptr<TickSource> Timer(std::function<void()> fired) = 0;
    // Calls `ready` whenever the descriptor `fd` names is readable; it may change from one wait
    // to the next, and none is watched while it is -1.
    virtual void Watch(std::function<int()> fd, std::function<void()> ready) = 0;
    void Watch(int fd, std::function<void()> ready) {
        if (fd >= 0)
            Watch([fd] { return fd; }, std::move(ready));
    }
    // The window's rules are there.
    virtual void Attach(TmainForm& form) = 0;
    // Runs a handler of the window's rules, and shows what it changed.
    virtual void Handle(const std::function<void()>& handler) = 0;
    // Another copy of the program was started.
    virtual void OtherCopyStarted() = 0;
    // Runs the loop once the window's rules are created, until the program ends.
    virtual void Run() = 0;
};

// The tray program over `shell`, from what its start has begun: the cycles, the window's rules,
// the system's events, the termination signals, another copy's start and the machine's engine.
int RunTray(const DesktopStart& start, TrayShell& shell);

}  // namespace ddns
