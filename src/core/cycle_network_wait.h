// A network wait that lets the message loop run, as the cycle waits.
#pragma once

#include "core/network.h"
#include "core/process.h"
#include "core/update_cycle.h"

namespace ddns {

// How the address echo waits: the user interface handles its messages as it does while a
// child runs, so the window and the tray answer, and the wait gives up once the program ends.
class CycleNetworkWait : public NetworkWait {
public:
    explicit CycleNetworkWait(MessagePump& pump) : pump_(pump) {}

    void Attach(const UpdateCycle& cycle) { cycle_ = &cycle; }
    bool KeepWaiting() override {
        pump_.ProcessMessages();
        return !(cycle_ && cycle_->Stopped());
    }

private:
    MessagePump& pump_;
    const UpdateCycle* cycle_ = nullptr;
};

}  // namespace ddns
