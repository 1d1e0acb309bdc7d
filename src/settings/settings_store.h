#pragma once

#include "settings/autostart.h"
#include "settings/client_config.h"
#include "settings/cycle_control.h"
#include "settings/password_codec.h"
#include "settings/registry_hive.h"

namespace ddns {

class SettingsStore {
public:
    SettingsStore(RegistryHive& hive, PasswordCodec& codec, AutoStart& autoStart,
                  CycleControl& cycle)
        : hive_(hive), codec_(codec), autoStart_(autoStart), cycle_(cycle) {}

    // No settings key yet: the first run. Read access only.
    bool IsFirstRun();

    // Fills the configuration, writing the defaults of username, password, interval and
    // lastIP when they are missing. Raises ERegistryException; fields after a failing value
    // keep their state.
    void LoadSettings(ClientConfig& config);

    // Checks the input, applies the interval, writes everything but showErrors and lastIP,
    // rewrites the autostart entry and runs a forced cycle when the override box is ticked.
    void SaveSettings(ClientConfig& config);

private:
    RegistryHive& hive_;
    PasswordCodec& codec_;
    AutoStart& autoStart_;
    CycleControl& cycle_;
};

}  // namespace ddns
