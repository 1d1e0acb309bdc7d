#pragma once

#include "settings/autostart.h"
#include "settings/registry_hive.h"

namespace ddns {

// Autostart entries as values of the machine-wide Run key, which is opened, never created.
class RunKeyAutoStart : public AutoStartEntries {
public:
    explicit RunKeyAutoStart(RegistryHive& hive) : hive_(hive) {}

    bool Write(const std::string& name, const std::string& command) override;
    bool Remove(const std::string& name) override;

private:
    RegistryHive& hive_;
};

inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";

}  // namespace ddns
