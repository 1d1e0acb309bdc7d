/*
 * Sets and removes autostart commands as named string values under kRunKey, through a TRegistry
 * opened on the hive for each call; a registry exception while writing becomes false.
 */
#include "platform/win32/win32_autostart.h"

#include "settings/errors.h"
#include "settings/registry.h"

namespace ddns {

bool RunKeyAutoStart::Write(const std::string& name, const std::string& command) {
    TRegistry reg(hive_);
    reg.OpenKey(kRunKey, false);
    try {
        reg.WriteString(name, command);
        return true;
    } catch (const ERegistryException&) {
        return false;
    }
}

bool RunKeyAutoStart::Remove(const std::string& name) {
    TRegistry reg(hive_);
    reg.OpenKey(kRunKey, false);
    return reg.DeleteValue(name);
}

}  // namespace ddns
