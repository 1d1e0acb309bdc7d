// The work of one cycle: the check and, when due, the update.
#pragma once

#include <functional>

#include "core/address_check.h"
#include "core/command_runner.h"
#include "core/cycle_gate.h"
#include "core/cycle_outcome.h"
#include "core/process_place.h"
#include "core/update_command.h"
#include "settings/client_config.h"

namespace ddns {

// curl's exit status when --fail met an HTTP error answer, and what the user is told of it.
inline constexpr int kCurlHttpError = 22;
inline constexpr const char* kHttpErrorText =
    "The service answered the update with an HTTP error (curl exit status 22). It is sent again "
    "when the address or the settings change, or when an update is forced.";

// How an update's run ended, as the service's answer tells: refused, not delivered or taken.
void ClassifyUpdate(const CommandResult& result, CycleOutcome& outcome);

// The work of one cycle: find the address and, when it changed or an update is forced, send
// the update. It says how that ended and nothing more: what comes of the outcome is the
// caller's.
class CycleWork {
public:
    CycleWork(ClientConfig& config, AddressCheck& check, const UpdateCommandBuilder& builder,
              CommandRunner& runner, ProcessPlace& place)
        : config_(config), check_(check), builder_(builder), runner_(runner), place_(place) {}

    // `stopped` says, once the check is back, that the program ends: nothing is sent then, and
    // the change is found again at the next start.
    CycleOutcome Run(const std::function<bool()>& stopped);
    // Each run holds `gate` from the check to the stored address, waiting for it through `wait`.
    void Guard(CycleGate& gate, NetworkWait& wait) {
        gate_ = &gate;
        gateWait_ = &wait;
    }

private:
    ClientConfig& config_;
    AddressCheck& check_;
    const UpdateCommandBuilder& builder_;
    CommandRunner& runner_;
    ProcessPlace& place_;
    CycleGate* gate_ = nullptr;
    NetworkWait* gateWait_ = nullptr;
};

}  // namespace ddns
