// The program as the face of the machine's engine: follows it, or runs its own cycles.
#include "app/engine_face.h"

#include <vector>

namespace ddns {

// Switches the program between following the engine and running its own cycles. Look is called
// again after the delay it returns; Find connects, and a lost connection gives the cycles back.
void EngineFace::TellLetGo() {
    if (const auto why = connection_.TakeLetGo())
        letGo_(*why);
}

std::optional<std::chrono::milliseconds> EngineFace::Alone() {
    return told_.ofNewEngine ? told_.ofNewEngine->Await() : std::optional(kWhileAlone);
}

std::optional<std::chrono::milliseconds> EngineFace::Find() {
    if (home_.cycle().Stopped() || ownAccount_()) {
        return Alone();
    }
    if (!connection_.Connect()) {
        TellLetGo();
        return Alone();
    }
    home_.Follow(&connection_);
    // Zero also tells Look that the engine was found, so it goes on to read at once.
    return std::chrono::milliseconds(0);
}

std::optional<std::chrono::milliseconds> EngineFace::Look() {
    if (home_.cycle().Stopped() || (!home_.Following() && Find() != std::chrono::milliseconds(0))) {
        return Alone();
    }
    std::vector<CycleOutcome> outcomes;
    const bool connected = connection_.Receive(outcomes);
    // Outcomes that came before the connection broke are still shown, before following ends.
    for (const CycleOutcome& outcome : outcomes) {
        home_.EngineOutcome(outcome);
    }
    if (!connected) {
        TellLetGo();
        home_.Follow(nullptr);
        return Alone();
    }
    return told_.ofWords ? std::nullopt : std::optional(kWhileFollowing);
}

}  // namespace ddns
