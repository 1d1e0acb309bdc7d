// Autostart entries in the Run keys, the machine's and the user's.
#include "platform/win32/autostart_win32.h"

#include "settings/errors.h"
#include "settings/registry.h"

namespace ddns {

// Keeps each autostart entry as one value under the Run key of the hive it was given. Only Write
// may create the key, and only with createKey_ set; a registry exception while writing the value
// becomes false.
bool RunKeyAutoStart::Write(const std::string& name, const std::string& command) {
    TRegistry reg(hive_);
    reg.OpenKey(kRunKey, createKey_);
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

bool RunKeyAutoStart::Exists(const std::string& name) {
    return hive_.QueryValue(kRunKey, name).has_value();
}

std::string RunKeyAutoStart::Where(const std::string& name) const {
    // kRunKey already ends in a backslash, so the name follows directly.
    return rootName_ + "\\" + kRunKey + name;
}

}  // namespace ddns
