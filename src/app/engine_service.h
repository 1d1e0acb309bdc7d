#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/engine.h"
#include "core/cycle_outcome.h"
#include "core/engine_link.h"

namespace ddns {

// The engine as a service has nobody to show a box to: its outcomes go to the log and to its
// faces.
class NoUserBox : public ErrorBox {
public:
    void ShowError(const std::string&) override {}
};

// The engine as the system's service, with nobody logged in: the cycles run from the machine's
// store by its timer and the system's events; each outcome goes to the faces, and to the log
// when it differs from the last one; a face's Save is read back and acted on at once.
class EngineService : public CycleListener, public EngineRequests {
public:
    // The least time between two cycles that faces asked for: a face that asks without end
    // cannot make the engine hammer the address echo.
    static constexpr std::chrono::seconds kAskedSpacing{1};

    EngineService(Engine& engine, EngineAudience& audience,
                  std::function<void(const std::string&)> log);

    // Reads the settings and runs the first cycle.
    void Start();
    void CycleAsked() override;
    void SaveAnnounced(bool forced) override;
    void CycleEnded(const CycleOutcome& outcome) override;

    // What a face that connects now is told first; empty before the first cycle ended.
    const std::string& LastBlock() const { return lastBlock_; }

private:
    // Reads the stored settings into the live ones; false, and logged, when they cannot be read.
    bool Load();

    Engine& engine_;
    EngineAudience& audience_;
    std::function<void(const std::string&)> log_;
    std::string lastBlock_;
    std::string lastLogged_;
    std::optional<std::chrono::steady_clock::time_point> lastAsked_;
};

}  // namespace ddns
