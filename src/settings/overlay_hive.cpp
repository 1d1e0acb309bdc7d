// A user's own store over the machine's, for a user who may not write the machine's.
#include "settings/overlay_hive.h"

#include "settings/settings_names.h"

namespace ddns {

bool OverlayHive::KeyExists(std::string_view path) {
    return user_.KeyExists(path) || machine_.KeyExists(path);
}

bool OverlayHive::OpenKey(std::string_view path, bool create) {
    if (machine_.OpenKey(path, create)) {
        return true;
    }
    // The user's own copy of a key the machine has, or of one to be created.
    return user_.OpenKey(path, create || machine_.KeyExists(path));
}

std::optional<RegValue> OverlayHive::QueryValue(std::string_view key, std::string_view name) {
    if (auto own = user_.QueryValue(key, name)) {
        return own;
    }
    return machine_.QueryValue(key, name);
}

bool OverlayHive::SetValue(std::string_view key, std::string_view name, const RegValue& value) {
    if (machine_.SetValue(key, name, value)) {
        if (user_.QueryValue(key, name)) {
            user_.DeleteValue(key, name);
        }
        return true;
    }
    return user_.OpenKey(key, true) && user_.SetValue(key, name, value);
}

bool OverlayHive::DeleteValue(std::string_view key, std::string_view name) {
    const bool own = user_.DeleteValue(key, name);
    const bool machine = machine_.DeleteValue(key, name);
    return own || machine;
}

bool OverlayHive::UserKeepsOwnAccount() {
    return user_.QueryValue(kSettingsKey, names::username).has_value();
}

}  // namespace ddns
