#pragma once

#include <chrono>

#include "core/address_check.h"
#include "core/command_runner.h"
#include "core/interval_timer.h"
#include "core/process_place.h"
#include "core/update_command.h"
#include "settings/client_config.h"
#include "settings/cycle_control.h"

namespace ddns {

// The timer interval for an interval list index; 15 minutes for any index the list lacks.
std::chrono::milliseconds IntervalForIndex(int index);

// One pass of the program's job: find the address and, when it changed or an update is forced,
// send the update. A cycle asked for while one is running (from a tick, a button or a save
// handled while it waits for a child) runs right after it instead of inside it; any number of
// such requests make one further cycle, and the override box keeps a forced update until a
// cycle takes it.
class UpdateCycle : public CycleControl {
public:
    UpdateCycle(ClientConfig& config, AddressCheck& check, const UpdateCommandBuilder& builder,
                CommandRunner& runner, ProcessPlace& place, IntervalTimer& timer)
        : config_(config),
          check_(check),
          builder_(builder),
          runner_(runner),
          place_(place),
          timer_(timer) {}

    void UpdateDNS() override;
    void ApplyInterval() override;
    void Timer1Timer() { UpdateDNS(); }

    // Whether a cycle is running, so the program knows when it may end.
    bool Running() const { return running_; }

private:
    void RunCycle();

    ClientConfig& config_;
    AddressCheck& check_;
    const UpdateCommandBuilder& builder_;
    CommandRunner& runner_;
    ProcessPlace& place_;
    IntervalTimer& timer_;
    bool running_ = false;
    bool requested_ = false;
};

}  // namespace ddns
