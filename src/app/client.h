#pragma once

#include <string>

#include "app/early_cycle.h"
#include "app/system_parts.h"
#include "core/address_check.h"
#include "core/command_runner.h"
#include "core/cycle_error_box.h"
#include "core/cycle_network_wait.h"
#include "core/http_client.h"
#include "core/interval_timer.h"
#include "core/ipv6_choice.h"
#include "core/network.h"
#include "core/process.h"
#include "core/process_place.h"
#include "core/update_command.h"
#include "core/update_cycle.h"
#include "settings/autostart.h"
#include "settings/machine_protection.h"
#include "settings/password_codec.h"
#include "settings/registry_hive.h"
#include "settings/settings_store.h"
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
// expects them: the composition root every main shares.
class Client {
public:
    Client(const SystemParts& system, const FaceParts& face);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    TmainForm& form() { return mainForm_; }
    // The first cycle takes over `early`'s work instead of working, then goes on with its
    // HTTP session. `early` must outlive that cycle.
    void TakeOver(EarlyCycle& early);

private:
    MessagePump& pump_;
    PasswordCodec codec_;
    AutoStart autoStart_;
    ClientConfig config_;
    CycleErrorBox cycleErrorBox_;
    ProcessCommandRunner runner_;
    CycleNetworkWait networkWait_;
    HttpClient IdHTTP1;
    AddressCheck check_;
    UpdateCommandBuilder builder_;
    IntervalTimer Timer1;
    UpdateCycle cycle_;
    SettingsStore store_;
    TmainForm mainForm_;
};

}  // namespace ddns
