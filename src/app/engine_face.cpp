#include "app/engine_face.h"

#include <vector>

namespace ddns {

std::chrono::milliseconds EngineFace::Look() {
    if (cycle_.Stopped()) {
        return kWhileAlone;
    }
    if (!cycle_.HandedOver()) {
        if (!connection_.Connect()) {
            return kWhileAlone;
        }
        cycle_.HandTo(&connection_);
    }
    std::vector<CycleOutcome> outcomes;
    const bool connected = connection_.Receive(outcomes);
    for (const CycleOutcome& outcome : outcomes) {
        cycle_.EngineOutcome(outcome);
    }
    if (!connected) {
        cycle_.HandTo(nullptr);
        cycle_.UpdateDNS();  // what the engine may have left unsent
        return kWhileAlone;
    }
    return kWhileFollowing;
}

}  // namespace ddns
