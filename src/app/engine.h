// The update engine: the cycle and what it needs, with no window.
#pragma once

#include "app/early_cycle.h"
#include "app/system_parts.h"
#include "core/address_check.h"
#include "core/command_runner.h"
#include "core/cycle_error_box.h"
#include "core/cycle_network_wait.h"
#include "core/http_client.h"
#include "core/interval_timer.h"
#include "core/outcome_history.h"
#include "core/process.h"
#include "core/update_command.h"
#include "core/update_cycle.h"
#include "settings/client_config.h"
#include "settings/password_codec.h"
#include "settings/settings_store.h"

namespace ddns {

// The update engine: the cycle and what it needs, built from a system's parts and a message
// loop with its boxes and timers, and nothing of a window. The tray program holds one, and so
// does the system service that runs with nobody logged in.
class Engine {
public:
    Engine(const SystemParts& system, MessagePump& pump, ErrorBox& errorBox, TickSource& ticks,
           TickSource& retryTicks);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // `status` hears of each cycle's end first, then the error box: so the status is right
    // while a box waits for the user.
    void Listen(CycleListener& status);
    // The first cycle takes over `early`'s work instead of working, then goes on with its
    // HTTP session. `early` must outlive that cycle.
    void TakeOver(EarlyCycle& early);

    ClientConfig& config() { return config_; }
    SettingsStore& store() { return store_; }
    UpdateCycle& cycle() { return cycle_; }
    IntervalTimer& timer() { return timer_; }

private:
    MessagePump& pump_;
    PasswordCodec codec_;
    ClientConfig config_;
    CycleErrorBox cycleErrorBox_;
    ProcessCommandRunner runner_;
    CycleNetworkWait networkWait_;
    HttpClient echo_;
    AddressCheck check_;
    UpdateCommandBuilder builder_;
    IntervalTimer timer_;
    UpdateCycle cycle_;
    SettingsStore store_;
    OutcomeHistory history_{cycle_, store_, config_};
};

}  // namespace ddns
