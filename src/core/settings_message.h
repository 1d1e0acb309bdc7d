// The settings a face hands to the engine that keeps them, as the channel's lines.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "settings/client_config.h"

namespace ddns {

// The values a Save stores, by their stored names: texts as they are, yes/no as 0 or 1, the
// interval's item, and the password in the clear (it passes only between the two processes).
using SettingsValues = std::vector<std::pair<std::string, std::string>>;
inline constexpr std::size_t kMaxSettingsBytes = 16 * 1024;  // the whole request

// The request that hands `config`'s settings over, forced or not, ended by its empty line.
std::string EncodeSettingsRequest(const ClientConfig& config, bool forced);
// Takes `values` into `config`; false, changing nothing, when a name is not a stored setting's or
// a value is not one of its setting.
bool ApplySettingsValues(const SettingsValues& values, ClientConfig& config);

// The request that hands the window's unsaved edits over, ended by its empty line: what counts
// for the cycles before a Save, which is every stored value but the account and the autostart.
std::string EncodeEditsRequest(const ClientConfig& config);
// Takes edits into `config`; false, changing nothing, for a value only a Save brings in.
bool ApplyEditValues(const SettingsValues& values, ClientConfig& config);

}  // namespace ddns
