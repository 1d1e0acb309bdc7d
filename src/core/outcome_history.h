// The last outcomes, kept beside the settings, for the user to look back on.
#pragma once

#include <cstddef>
#include <string>

#include "core/cycle_outcome.h"
#include "core/update_cycle.h"
#include "settings/client_config.h"
#include "settings/settings_store.h"

namespace ddns {

inline constexpr std::size_t kHistoryLength = 20;

// Keeps the last kHistoryLength outcomes of `cycle` that told the user something new (a check
// that found the same again is not one); relayed ones are kept by the engine that ran them. A
// store that cannot be written loses the line, never the cycle.
class OutcomeHistory : public CycleListener {
public:
    OutcomeHistory(const UpdateCycle& cycle, SettingsStore& store, const ClientConfig& config)
        : cycle_(cycle), store_(store), config_(config) {}
    void CycleEnded(const CycleOutcome& outcome) override;

private:
    const UpdateCycle& cycle_;
    SettingsStore& store_;
    const ClientConfig& config_;
    std::string lastKey_;
};

}  // namespace ddns
