#pragma once

#include "core/address_check.h"
#include "core/cycle_home.h"
#include "core/update_cycle.h"
#include "settings/settings_names.h"
#include "settings/settings_store.h"
#include "unit/fake_hive.h"
#include "unit/fake_parts.h"
#include "unit/fake_protection.h"

namespace ddns::test {

// Everything a settings window works with, in memory: what the form tests of every view share.
struct FormParts {
    FakeHive hive;
    FakeProtection protection;
    PasswordCodec codec{protection};
    FakeEntries entries;
    AutoStart autoStart{entries, "/opt/ddns/client"};
    ClientConfig config;
    CountingRunner runner;
    EchoOf echo;
    AddressCheck check{config, hive, runner, echo, "http://e/c/"};
    UpdateCommandBuilder builder{"curl", "https://u/u/"};
    FixedPlace place;
    NoTicks ticks;
    NoTicks retryTicks;
    IntervalTimer timer{ticks};
    UpdateCycle cycle{config, check, builder, runner, place, timer, {retryTicks}};
    CycleHome home{cycle, config};
    SettingsStore store{hive, codec};

    // An account stored as older versions stored it ("pw"), with a last address.
    void StoreAccount() {
        hive.Put(kSettingsKey, names::username, Sz("bob"));
        hive.Put(kSettingsKey, names::password, Sz("cHc="));
        hive.Put(kSettingsKey, names::lastIP, Sz("1.1.1.1"));
    }
};

}  // namespace ddns::test
