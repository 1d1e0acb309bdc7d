// A Save the engine takes from this user only with an administrator's approval: the program
// started again, approved, hands it over.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/windows_api.h"
#include "settings/client_config.h"

namespace ddns {

inline constexpr const char* kApprovedSaveOption = "--save-approved";
inline constexpr const char* kApprovalDeclined =
    "An administrator's approval was not given: nothing was saved";
inline constexpr const char* kApprovedSaveNotStarted =
    "The program could not be started with an administrator's approval: nothing was saved";
inline constexpr const char* kApprovedSaveSilent =
    "The program started with an administrator's approval did not answer: nothing was saved";

// Starts `program` with an administrator's approval (the system asks: consent from an
// administrator, an administrator's credentials from anyone else), hands it `config` over a
// pipe that only this user and administrators may open, never on its command line, and
// answers what the engine answered it: nullopt once stored, or why not.
std::optional<std::string> SaveWithApproval(HWND owner, const std::string& program,
                                            const ClientConfig& config, bool forced);

// The approved program's part: takes the settings from the pipe `name`, hands them to the
// engine, and tells its answer back. The process's exit status: 0 once stored.
int RunApprovedSave(const std::string& name);

}  // namespace ddns
