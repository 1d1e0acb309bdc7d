// Loading, checking and saving the settings through the settings table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "settings/client_config.h"
#include "settings/password_codec.h"
#include "settings/registry_hive.h"

namespace ddns {

class SettingsStore {
public:
    SettingsStore(RegistryHive& hive, PasswordCodec& codec) : hive_(hive), codec_(codec) {}

    // No account stored yet: the first run, also where the engine or an installer made the key
    // with its defaults. Read access only.
    bool IsFirstRun();

    // Fills the configuration, writing the defaults of username, password, interval and
    // lastIP when they are missing. Raises ERegistryException; fields after a failing value
    // keep their state.
    void LoadSettings(ClientConfig& config);

    // Refuses what cannot be saved: "Hostname string empty", "Command string empty".
    static void CheckSettings(const ClientConfig& config);

    // Writes everything but showErrors and lastIP.
    void SaveSettings(const ClientConfig& config);

    // The target of the last delivered (or refused) update becomes unknown, so that the next
    // cycle sends: after a change of the account, a refused login is tried with the new one.
    // Raises ERegistryException.
    void ForgetDeliveredTarget();

    // The last outcomes, the newest first, one line each; kept beside the settings.
    std::vector<std::string> History();
    // Puts `line` first, keeping at most `keep` lines.
    void AddToHistory(const std::string& line, std::size_t keep);

private:
    RegistryHive& hive_;
    PasswordCodec& codec_;
};

}  // namespace ddns
