#pragma once

#include <chrono>

#include "core/engine_link.h"
#include "core/update_cycle.h"

namespace ddns {

// The program as the face of an engine that runs the cycles for its store: it looks for one
// now and then, hands its cycles to the one it finds and shows that engine's outcomes as its
// own, and runs them itself again, at once, when the engine goes away.
class EngineFace {
public:
    static constexpr std::chrono::milliseconds kWhileFollowing{250};
    static constexpr std::chrono::milliseconds kWhileAlone{2000};

    EngineFace(UpdateCycle& cycle, EngineConnection& connection)
        : cycle_(cycle), connection_(connection) {}

    // Looks for the engine, or for what it said; answers when to look next.
    std::chrono::milliseconds Look();
    bool Following() const { return cycle_.HandedOver(); }

private:
    UpdateCycle& cycle_;
    EngineConnection& connection_;
};

}  // namespace ddns
