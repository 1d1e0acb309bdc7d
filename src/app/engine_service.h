// The engine as the system's service: settings read and stored, outcomes logged and told to faces.
#pragma once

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
    EngineService(Engine& engine, EngineAudience& audience,
                  std::function<void(const std::string&)> log);

    // Reads the settings and runs the first cycle.
    void Start();
    void CycleAsked(bool forced) override;
    void SaveAnnounced(bool forced) override;
    std::optional<std::string> SettingsHanded(const SettingsValues& values, bool forced) override;
    void EditsHanded(const SettingsValues& values) override;
    void EditsWithdrawn() override;
    void CycleEnded(const CycleOutcome& outcome) override;

    // What a face that connects now is told first: a failure that asks for the user, met since
    // the last success while perhaps nobody watched, then the last outcome; empty before the
    // first cycle ended.
    std::string Greeting() const {
        return unseenFailure_ == lastBlock_ ? lastBlock_ : unseenFailure_ + lastBlock_;
    }

private:
    // Reads the stored settings into the live ones; false, and logged, when they cannot be read.
    bool Load();
    // The account changed from `user`/`password`: the target is forgotten, so it is sent.
    void AccountChanged(const std::string& user, const std::string& password);

    Engine& engine_;
    EngineAudience& audience_;
    std::function<void(const std::string&)> log_;
    std::string lastBlock_;
    std::string unseenFailure_;
    std::string lastLogged_;
};

}  // namespace ddns
