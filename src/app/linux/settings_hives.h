#pragma once

#include "app/build_info.h"
#include "platform/posix/file_util.h"
#include "platform/posix/registry_file.h"
#include "settings/overlay_hive.h"

namespace ddns {

// The machine's settings, with the user's own beside them for a user who may not change the
// machine's.
struct SettingsHives {
    explicit SettingsHives(const BuildSettings& settings)
        : machine(settings.machineDir),
          user(posix::UserFolder("XDG_STATE_HOME", ".local/state") + "/" + settings.userStoreName,
               0700),
          hive(machine, user) {}
    SettingsHives(const SettingsHives&) = delete;
    SettingsHives& operator=(const SettingsHives&) = delete;

    HiveFile machine;
    HiveFile user;
    OverlayHive hive;
};

}  // namespace ddns
