// The update engine: the cycle and what it needs, with no window.
#include "app/engine.h"

namespace ddns {

// Wires one update cycle to the parts it works with, then hands it back to those that were built
// before it: the error box and the network wait are attached in the body because cycle_ does not
// exist when they are made. Gate, zone servers and gateway are optional, and a null pointer leaves
// that step out.
Engine::Engine(const SystemParts& system, MessagePump& pump, ErrorBox& errorBox, TickSource& ticks,
               TickSource& retryTicks)
    : pump_(pump),
      codec_(system.protection),
      cycleErrorBox_(errorBox, config_),
      runner_(system.starter, pump),
      networkWait_(pump),
      echo_(system.connector, networkWait_),
      check_(config_, system.hive, runner_, echo_, system.addressEchoUrl, &system.interfaces),
      builder_(system.curl, system.updateUrl),
      timer_(ticks),
      cycle_(config_, check_, builder_, runner_, system.place, timer_, {retryTicks}),
      store_(system.hive, codec_) {
    cycleErrorBox_.Attach(cycle_);
    networkWait_.Attach(cycle_);
    if (system.gate) {
        cycle_.Guard(*system.gate, networkWait_);
    }
    if (system.zoneServers) {
        cycle_.Verify(*system.zoneServers, networkWait_);
    }
    if (system.gateway) {
        cycle_.Explain(*system.gateway, networkWait_);
    }
}

void Engine::Listen(CycleListener& status) {
    cycle_.Listen(status);
    // Ahead of the error box, so that recording an outcome does not wait for the user to close a
    // box.
    cycle_.Listen(history_);
    cycle_.Listen(cycleErrorBox_);
}

void Engine::TakeOver(EarlyCycle& early) {
    cycle_.BeginWith([this, &early] {
        // Finish raises an error of the early work here, and the session is then not taken over.
        CycleOutcome outcome = early.Finish(pump_, [this] { return cycle_.Stopped(); });
        echo_.TakeSession(early.echo());
        return outcome;
    });
}

}  // namespace ddns
