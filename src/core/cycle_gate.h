// The gate held from a cycle's check to its stored address, shared with other senders.
#pragma once

#include "core/network.h"

namespace ddns {

// What keeps two programs from sending for the same store at once (an engine that starts while
// a tray program's update is on its way): held while a cycle checks and sends, so the second
// checks only after the first stored what it delivered.
class CycleGate {
public:
    virtual ~CycleGate() = default;
    // Takes the gate, trying again while `wait` keeps waiting; false when it gave up.
    virtual bool Enter(NetworkWait& wait) = 0;
    virtual void Leave() = 0;
};

}  // namespace ddns
