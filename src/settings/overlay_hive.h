// A user's own store over the machine's, for a user who may not write the machine's.
#pragma once

#include "settings/registry_hive.h"

namespace ddns {

// The settings as a user who may not change the machine's sees them, the way Windows treats a
// legacy program: reads take the user's own value first and the machine's otherwise; a write
// goes to the machine store where it may, else to the user's. The administrator's settings so
// serve as everyone's defaults, and each user's own Save and last address stay theirs. A write
// that reaches the machine store removes the user's value of that name, so an older copy never
// hides it.
class OverlayHive : public RegistryHive {
public:
    OverlayHive(RegistryHive& machine, RegistryHive& user) : machine_(machine), user_(user) {}

    bool KeyExists(std::string_view path) override;
    bool OpenKey(std::string_view path, bool create) override;
    std::optional<RegValue> QueryValue(std::string_view key, std::string_view name) override;
    bool SetValue(std::string_view key, std::string_view name, const RegValue& value) override;
    bool DeleteValue(std::string_view key, std::string_view name) override;

    // The user keeps an account of their own: a Save that could not reach the machine's store
    // wrote it to theirs. Their updates are not the machine's then.
    bool UserKeepsOwnAccount();

private:
    RegistryHive& machine_;
    RegistryHive& user_;
};

}  // namespace ddns
