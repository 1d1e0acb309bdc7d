// Where the program's cycles run: here, or in the machine's engine, which it then follows.
#include "core/cycle_home.h"

namespace ddns {

void CycleHome::Follow(EngineLink* engine) {
    const bool had = engine_ != nullptr;
    engine_ = engine;
    handed_ = settled_;  // a new engine has the stored settings
    if (engine_) {
        cycle_.RunElsewhere([this] { AskEngine(); });
    } else if (had) {
        cycle_.RunElsewhere(nullptr);
        cycle_.UpdateDNS();  // what the engine may have left unsent
    }
}

void CycleHome::AskEngine() {
    // A ticked override goes along, as it would to a cycle run here; one who may not force the
    // machine's update keeps it ticked.
    const bool forced = config_.chkOverride && engine_->MaySave();
    if (forced) {
        config_.chkOverride = false;
    }
    HandEdits();
    engine_->AskCycle(forced);
}

void CycleHome::Settled() {
    settled_ = handed_ = EncodeEditsRequest(config_);
}

void CycleHome::HandEdits() {
    if (!engine_ || !engine_->MaySave()) {
        return;
    }
    std::string edits = EncodeEditsRequest(config_);
    if (edits != handed_) {
        engine_->HandEdits(config_);
        handed_ = std::move(edits);
    }
}

std::optional<std::string> CycleHome::HandSettings() {
    auto refusal = engine_->HandSettings(config_, config_.chkOverride);
    if (!refusal) {
        config_.chkOverride = false;
    }
    return refusal;
}

}  // namespace ddns
