#pragma once

#include <functional>

#include "core/network.h"

namespace ddns::test {

// A network wait with no user interface: it counts its slices and gives up when told.
class PlainWait : public NetworkWait {
public:
    int slices = 0;
    std::function<bool()> goOn;  // asked at each slice; goes on when unset
    bool KeepWaiting() override {
        ++slices;
        return !goOn || goOn();
    }
};

}  // namespace ddns::test
