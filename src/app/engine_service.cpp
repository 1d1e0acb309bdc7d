// The engine as the system's service: settings read and stored, outcomes logged and told to faces.
#include "app/engine_service.h"

#include <exception>

#include "core/engine_messages.h"
#include "core/status_text.h"

namespace ddns {

// Turns the requests of faces into changes of the engine's live settings and into cycles, and
// reports how those cycles end. A request changes the settings first and asks for a cycle
// afterwards, so the cycle works with the new values. Outcomes come back through CycleEnded, for
// which the constructor registers, so the first cycle that Start runs is reported too.
EngineService::EngineService(Engine& engine, EngineAudience& audience,
                             std::function<void(const std::string&)> log)
    : engine_(engine), audience_(audience), log_(std::move(log)) {
    engine_.Listen(*this);
}

bool EngineService::Load() {
    try {
        engine_.store().LoadSettings(engine_.config());
        return true;
    } catch (const std::exception& e) {
        log_(std::string("the settings cannot be read: ") + e.what());
        return false;
    }
}

void EngineService::Start() {
    // Set before the load, whose result is passed over: with unreadable settings the timer still
    // has an interval to run at.
    engine_.config().SelectInterval(kDefaultInterval);
    Load();
    engine_.cycle().ApplyInterval();
    engine_.timer().SetEnabled(true);
    engine_.cycle().UpdateDNS();
}

void EngineService::CycleAsked(bool forced) {
    ClientConfig& config = engine_.config();
    // A request that is not forced keeps a force still pending: true with false stays true.
    config.chkOverride = config.chkOverride || forced;
    engine_.cycle().Asked();
}

// Compares the old account with the one already in the live settings, so callers copy the old one
// beforehand and call this after the change. A failed write is only logged, and the caller goes on
// to its cycle.
void EngineService::AccountChanged(const std::string& user, const std::string& password) {
    const ClientConfig& config = engine_.config();
    if (config.FUsername == user && config.FPassword == password) {
        return;
    }
    // A cycle of the old account that ended since a face forgot the target may have stored it
    // again: forgotten once more, so the new account is sent.
    try {
        engine_.store().ForgetDeliveredTarget();
    } catch (const std::exception& e) {
        log_(std::string("the settings cannot be written: ") + e.what());
    }
}

void EngineService::SaveAnnounced(bool forced) {
    ClientConfig& config = engine_.config();
    // Copies, since Load overwrites the fields they come from.
    const std::string user = config.FUsername;
    const std::string password = config.FPassword;
    if (!Load()) {
        return;
    }
    AccountChanged(user, password);
    config.chkOverride = config.chkOverride || forced;
    engine_.cycle().ApplyInterval();
    engine_.cycle().UpdateDNS();
}

std::optional<std::string> EngineService::SettingsHanded(const SettingsValues& values,
                                                         bool forced) {
    ClientConfig& config = engine_.config();
    // Values are applied to a copy, so a refusal or a failed write leaves the live settings as
    // they were.
    ClientConfig next = config;
    if (!ApplySettingsValues(values, next)) {
        return "the settings sent are not the program's: nothing was saved";
    }
    try {
        SettingsStore::CheckSettings(next);
        engine_.store().SaveSettings(next);
    } catch (const std::exception& e) {
        return std::string("the settings cannot be written (") + e.what() + "): nothing was saved";
    }
    const std::string user = config.FUsername;
    const std::string password = config.FPassword;
    config = next;
    AccountChanged(user, password);
    config.chkOverride = config.chkOverride || forced;
    engine_.cycle().ApplyInterval();
    engine_.cycle().Soon();  // after the face has its answer
    return std::nullopt;
}

void EngineService::EditsHanded(const SettingsValues& values) {
    // Changes the live settings only; the store keeps the saved values, which EditsWithdrawn reads
    // back to drop the edits.
    if (!ApplyEditValues(values, engine_.config())) {
        log_("a face's unsaved edits are not the program's: they were passed over");
        return;
    }
    engine_.cycle().ApplyInterval();
}

void EngineService::EditsWithdrawn() {
    if (Load()) {
        engine_.cycle().ApplyInterval();
    }
}

void EngineService::CycleEnded(const CycleOutcome& outcome) {
    lastBlock_ = EncodeOutcome(outcome);
    audience_.Publish(lastBlock_);
    // After a failure with a text and then an Unchanged outcome, the failure is kept and Greeting
    // sends both blocks. A success of another kind clears it.
    if (!outcome.errorText.empty() || !outcome.scriptErrorText.empty()) {
        unseenFailure_ = lastBlock_;
    } else if (!outcome.Failed() && outcome.kind != CycleOutcome::Kind::NothingToDo &&
               outcome.kind != CycleOutcome::Kind::Unchanged) {
        unseenFailure_.clear();
    }
    std::string key = OutcomeKey(outcome);
    // Compared with the last logged outcome only: A, A, B, A gives three lines.
    if (key == lastLogged_) {
        return;
    }
    lastLogged_ = std::move(key);
    const ClientConfig& config = engine_.config();
    std::string line = StatusText(outcome, config.rbDefaultHostname ? config.edtHostname : "");
    for (const std::string* text : {&outcome.errorText, &outcome.scriptErrorText}) {
        if (!text->empty()) {
            line += " (" + *text + ")";
        }
    }
    log_(line);
}

}  // namespace ddns
