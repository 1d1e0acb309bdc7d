#include "core/address_check.h"

#include "settings/errors.h"
#include "settings/registry.h"
#include "settings/settings_names.h"

namespace ddns {

std::string AddressCheck::CheckIP(const std::string& scriptCommand) {
    if (config_.FUsername.empty() || config_.FPassword.empty()) {
        return {};
    }
    std::string reported;
    try {
        TRegistry reg(hive_);
        reg.OpenKey(kSettingsKey, true);
        std::string candidate;
        if (!scriptCommand.empty()) {
            candidate = runner_.RunCommand(scriptCommand, true);
            // Read after the script: a cycle run meanwhile may have used the override.
            if (config_.chkOverride) {
                reported = candidate;
            }
        } else {
            auto body = echo_.Get(echoUrl_);
            if (!body) {
                return reported;
            }
            candidate = std::move(*body);
        }
        // Read after the candidate, so a check that ran meanwhile is taken into account.
        if (candidate != reg.ReadString(names::lastIP)) {
            reg.WriteString(names::lastIP, candidate);
            reported = candidate;
        }
    } catch (const std::exception&) {
        // A failed check reports what it had; the next tick tries again.
    }
    return reported;
}

}  // namespace ddns
