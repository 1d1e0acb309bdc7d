// The last outcomes, kept beside the settings, for the user to look back on.
#include "core/outcome_history.h"

#include <exception>

#include "core/status_text.h"

namespace ddns {

void OutcomeHistory::CycleEnded(const CycleOutcome& outcome) {
    std::string key = OutcomeKey(outcome);
    if (cycle_.Relaying() || outcome.kind == CycleOutcome::Kind::NothingToDo || key == lastKey_) {
        return;
    }
    lastKey_ = std::move(key);
    try {
        store_.AddToHistory(
            HistoryLine(outcome, config_.rbDefaultHostname ? config_.edtHostname : ""),
            kHistoryLength);
    } catch (const std::exception&) {
        // A user who may not write the store keeps no history; the status still tells.
    }
}

}  // namespace ddns
