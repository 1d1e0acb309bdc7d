// The settings store in the registry, in its 32-bit view.
#pragma once

#include <string>

#include "settings/registry_hive.h"

namespace ddns {

enum class Win32Root { LocalMachine, CurrentUser };

// HKEY_LOCAL_MACHINE in the registry view of 32-bit programs, where the settings have always
// been, or the same paths under HKEY_CURRENT_USER for a user's own values. `prefix` goes
// before every key path; tests use it to keep to a key of their own.
class Win32RegistryHive : public RegistryHive {
public:
    explicit Win32RegistryHive(std::string prefix = {}, Win32Root root = Win32Root::LocalMachine)
        : prefix_(std::move(prefix)), root_(root) {}

    bool KeyExists(std::string_view path) override;
    bool OpenKey(std::string_view path, bool create) override;
    std::optional<RegValue> QueryValue(std::string_view key, std::string_view name) override;
    bool SetValue(std::string_view key, std::string_view name, const RegValue& value) override;
    bool DeleteValue(std::string_view key, std::string_view name) override;

private:
    std::string Path(std::string_view path) const;
    struct HKEY__* Root() const;

    std::string prefix_;
    Win32Root root_;
};

}  // namespace ddns
