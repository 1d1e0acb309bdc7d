// The error box as the update cycles show it, one at a time.
#pragma once

#include <string>

#include "core/cycle_outcome.h"
#include "core/process.h"
#include "core/update_cycle.h"
#include "settings/client_config.h"

namespace ddns {

// The error box as the update cycles show it: a script that writes "ERROR:" always; a script
// that cannot be started and an update's failure only while errors are to be shown
// (`FShowErrors`).
// At most one box is open at a time, and while it waits for OK the cycle that opened it lets
// requested cycles run. An error that comes while a box is open is dropped: the open box
// already asks for the user, and an error that persists comes back at a later cycle.
// A box about a fault that heals by itself (the service asks to try again later) is shown once
// until a cycle succeeds again, and that success closes it if it is still open; a box that
// needs the user (a bad login, a script that fails) stays until OK.
class CycleErrorBox : public CycleListener {
public:
    CycleErrorBox(ErrorBox& box, const ClientConfig& config) : box_(box), config_(config) {}

    void Attach(UpdateCycle& cycle) { cycle_ = &cycle; }
    void CycleEnded(const CycleOutcome& outcome) override;

private:
    void Show(const std::string& message, bool passing);

    ErrorBox& box_;
    const ClientConfig& config_;
    UpdateCycle* cycle_ = nullptr;
    bool open_ = false;
    bool passingOpen_ = false;   // the open box is about a passing fault
    bool passingShown_ = false;  // such a box was shown since the last success
};

}  // namespace ddns
