#pragma once

#include <string>

#include "settings/registry_hive.h"

namespace ddns {

// HKEY_LOCAL_MACHINE in the registry view of 32-bit programs, where the settings have always
// been. `prefix` goes before every key path; tests use it to keep to a key of their own.
class Win32RegistryHive : public RegistryHive {
public:
    explicit Win32RegistryHive(std::string prefix = {}) : prefix_(std::move(prefix)) {}

    bool KeyExists(std::string_view path) override;
    bool OpenKey(std::string_view path, bool create) override;
    std::optional<RegValue> QueryValue(std::string_view key, std::string_view name) override;
    bool SetValue(std::string_view key, std::string_view name, const RegValue& value) override;
    bool DeleteValue(std::string_view key, std::string_view name) override;

private:
    std::string Path(std::string_view path) const;

    std::string prefix_;
};

}  // namespace ddns
