// The tray program's composition root: an engine and the window's rules over one system's parts.
#pragma once

#include "app/early_cycle.h"
#include "app/engine.h"
#include "app/system_parts.h"
#include "core/interval_timer.h"
#include "core/process.h"
#include "settings/autostart.h"
#include "ui/main_form.h"

namespace ddns {

// What the face of the program brings: its message loop, boxes, timers and window (a toolkit's,
// or none when the program runs without a window).
struct FaceParts {
    MessagePump& pump;
    ErrorBox& errorBox;
    TickSource& ticks;
    TickSource& retryTicks;  // a second timer, for a retry's one wait
    FormPlatform& view;
};

// The program's parts, built once from a system's and a face's and wired as the window object
// expects them: the composition root every desktop main shares.
class Client {
public:
    Client(const SystemParts& system, const FaceParts& face);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    TmainForm& form() { return mainForm_; }
    UpdateCycle& cycle() { return engine_.cycle(); }
    CycleHome& home() { return home_; }
    void TakeOver(EarlyCycle& early) { engine_.TakeOver(early); }

private:
    Engine engine_;
    CycleHome home_;
    AutoStart autoStart_;
    TmainForm mainForm_;
};

}  // namespace ddns
