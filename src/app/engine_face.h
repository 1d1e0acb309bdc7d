// The program as the face of the machine's engine: follows it, or runs its own cycles.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/cycle_home.h"
#include "core/engine_link.h"

namespace ddns {

// What wakes the program by itself, so it need not look now and then: the engine's words (its
// connection is readable), and an engine that may have come.
struct FaceTold {
    bool ofWords = false;
    EngineArrivals* ofNewEngine = nullptr;
};

// The program as the face of an engine that runs the cycles for its store: it looks for one,
// hands its cycles to the one it finds and shows that engine's outcomes as its own, and runs
// them itself again, at once, when the engine goes away. A user who keeps an account of their
// own runs their own cycles: the engine sends only the machine's.
class EngineFace {
public:
    static constexpr std::chrono::milliseconds kWhileFollowing{250};
    static constexpr std::chrono::milliseconds kWhileAlone = kEngineLookWhileAlone;

    using Told = FaceTold;

    EngineFace(
        CycleHome& home, EngineConnection& connection,
        std::function<bool()> ownAccount = [] { return false; }, Told told = {},
        std::function<void(const std::string&)> letGo = [](const std::string&) {})
        : home_(home),
          connection_(connection),
          ownAccount_(std::move(ownAccount)),
          told_(told),
          letGo_(std::move(letGo)) {}

    // Looks for the engine and follows the one it finds, without reading what it says: the
    // program's first look, before its settings are loaded. Answers when to look next: at once
    // when it follows, so what the engine said is read then.
    std::optional<std::chrono::milliseconds> Find();
    // Looks for the engine, or for what it said. Answers when to look next; nullopt when the
    // program is told.
    std::optional<std::chrono::milliseconds> Look();

private:
    std::optional<std::chrono::milliseconds> Alone();
    void TellLetGo();

    CycleHome& home_;
    EngineConnection& connection_;
    std::function<bool()> ownAccount_;
    Told told_;
    std::function<void(const std::string&)> letGo_;  // told why the engine let it go
};

}  // namespace ddns
