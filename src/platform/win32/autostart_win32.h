// Autostart entries in the Run keys, the machine's and the user's.
#pragma once

#include "settings/autostart.h"
#include "settings/registry_hive.h"

namespace ddns {

// Autostart entries as values of a Run key: the machine's, which is opened and never created,
// or the user's, which is created when missing.
class RunKeyAutoStart : public AutoStartEntries {
public:
    RunKeyAutoStart(RegistryHive& hive, std::string rootName, bool createKey = false)
        : hive_(hive), rootName_(std::move(rootName)), createKey_(createKey) {}

    bool Write(const std::string& name, const std::string& command) override;
    bool Remove(const std::string& name) override;
    bool Exists(const std::string& name) override;
    std::string Where(const std::string& name) const override;

private:
    RegistryHive& hive_;
    std::string rootName_;  // HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, for a message
    bool createKey_;
};

inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";

}  // namespace ddns
