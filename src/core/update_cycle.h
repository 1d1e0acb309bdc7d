#pragma once

#include <chrono>

#include "core/address_check.h"
#include "core/command_runner.h"
#include "core/interval_timer.h"
#include "core/process_place.h"
#include "core/update_command.h"
#include "settings/client_config.h"

namespace ddns {

// The timer interval for an interval list index; 15 minutes for any index the list lacks.
std::chrono::milliseconds IntervalForIndex(int index);

// One pass of the program's job: find the address and, when it changed or an update is forced,
// send the update. A cycle asked for while one is working (from a tick, a button or a save
// handled while it waits for a child) runs right after it instead of inside it; any number of
// such requests make one further cycle, and the override box keeps a forced update until a
// cycle takes it. A cycle that only waits for the user to close its error box is not working:
// requests then run at once, inside the wait, so an unattended box holds back no update.
// An update that did not reach the service is sent again at the next trigger.
class UpdateCycle {
public:
    UpdateCycle(ClientConfig& config, AddressCheck& check, const UpdateCommandBuilder& builder,
                CommandRunner& runner, ProcessPlace& place, IntervalTimer& timer)
        : config_(config),
          check_(check),
          builder_(builder),
          runner_(runner),
          place_(place),
          timer_(timer) {}

    void UpdateDNS();
    void ApplyInterval();
    void Timer1Timer() { UpdateDNS(); }

    // The program ends: no cycle starts from now on, and those asked for meanwhile are dropped.
    // A cycle that runs finishes its step.
    void Stop() { stopped_ = true; }

    // Whether a cycle is running, so the program knows when it may end.
    bool Running() const { return depth_ > 0; }

    // An error box opened by the innermost running cycle waits for the user, and has closed.
    void BoxOpened() { waitingAt_ = depth_; }
    void BoxClosed() { waitingAt_ = 0; }

private:
    void RunCycle();

    ClientConfig& config_;
    AddressCheck& check_;
    const UpdateCommandBuilder& builder_;
    CommandRunner& runner_;
    ProcessPlace& place_;
    IntervalTimer& timer_;
    int depth_ = 0;      // cycles running, one inside the other's box wait
    int waitingAt_ = 0;  // the depth whose cycle waits for its error box; 0 for none
    bool requested_ = false;
    bool stopped_ = false;
};

}  // namespace ddns
