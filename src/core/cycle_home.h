// Where the program's cycles run: here, or in the machine's engine, which it then follows.
#pragma once

#include <optional>
#include <string>

#include "core/engine_link.h"
#include "core/update_cycle.h"
#include "settings/client_config.h"

namespace ddns {

// Where the program's cycles run: in its own `UpdateCycle`, or in the engine that runs them for
// its store. What the user asks for (a cycle, a Save) goes where they run; the engine's
// outcomes are told as the program's own.
class CycleHome {
public:
    CycleHome(UpdateCycle& cycle, ClientConfig& config) : cycle_(cycle), config_(config) {}

    UpdateCycle& cycle() { return cycle_; }

    // "Update now", "Update DNS now": a cycle here, or the engine asked for one.
    void UpdateDNS() { cycle_.UpdateDNS(); }
    // `engine` runs the cycles for this store from now on; nullptr: it went away, and this
    // program runs them again, at once.
    void Follow(EngineLink* engine);
    bool Following() const { return engine_ != nullptr; }
    // Whether Save needs an administrator's approval, which the system asks for.
    bool SaveAsksApproval() const { return engine_ && engine_->SaveAsksApproval(); }
    // Hands a Save's settings to the engine, which stores them and runs the cycle, forced when
    // the override box is ticked, which it then takes. Answers why it did not; nullopt once
    // stored.
    std::optional<std::string> HandSettings();
    // The settings were loaded or saved: what the window shows now is no edit.
    void Settled();
    // The window's edits since then count for the cycles: a followed engine is handed them, when
    // this user may change its settings and they differ from what it has.
    void HandEdits();
    void EngineOutcome(const CycleOutcome& outcome) { cycle_.Relay(outcome); }

private:
    void AskEngine();

    UpdateCycle& cycle_;
    ClientConfig& config_;
    EngineLink* engine_ = nullptr;
    std::string settled_;  // the edits request of the settings as loaded or saved
    std::string handed_;   // and of what the engine has
};

}  // namespace ddns
