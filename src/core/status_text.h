// What an outcome tells the user in one line: the status line, the tray's tip, the engine's log.
#pragma once

#include <cstddef>
#include <string>

#include "core/cycle_outcome.h"

namespace ddns {

inline constexpr const char* kTrayHint = "Right-click for menu";
// The notifications of a change between working and failing.
inline constexpr const char* kFailingTitle = "DNS update failing";
inline constexpr const char* kWorkingTitle = "DNS update working again";
// The notification of a record that another changed, sent again.
inline constexpr const char* kRepairedTitle = "DNS record sent again";
// The longest tip the Windows notification area shows, in UTF-16 units.
inline constexpr std::size_t kTrayTipLimit = 127;

// What the last cycle's outcome tells the user, in one line of UTF-8: for the window's status
// line and, above the hint, the tray's tip. `host` is the host name the update names, if any.
std::string StatusText(const CycleOutcome& outcome, const std::string& host);

// What makes two outcomes the same to the user: not their time, nor when the next try comes.
std::string OutcomeKey(const CycleOutcome& outcome);
// One line of the history of outcomes: the day, then the status.
std::string HistoryLine(const CycleOutcome& outcome, const std::string& host);
// The tray's tip: the status above the hint, cut so that the whole stays within the limit.
std::string TrayTip(const std::string& status);

// The tray shows its warning picture.
inline bool ShowsWarning(const CycleOutcome& outcome) {
    return outcome.Failed();
}

}  // namespace ddns
