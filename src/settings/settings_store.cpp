// Loading, checking and saving the settings through the settings table.
#include "settings/settings_store.h"

#include "settings/errors.h"
#include "settings/registry.h"
#include "settings/settings_names.h"
#include "settings/settings_table.h"

namespace ddns {
namespace {

// A missing value: its default in the configuration, and in the store when loading writes it.
void LoadDefault(TRegistry& reg, const Setting& setting, ClientConfig& config) {
    using Kind = Setting::Kind;
    // Password and Address leave the configuration untouched here, so FPassword keeps whatever it
    // held before the load.
    switch (setting.kind) {
        case Kind::Text:
            config.*setting.text = setting.defaultText;
            break;
        case Kind::Flag:
            config.*setting.flag = setting.defaultNumber != 0;
            break;
        case Kind::Interval:
            config.SelectInterval(setting.defaultNumber);
            break;
        case Kind::PostButton:
            config.SetPostButton(setting.button, setting.defaultNumber != 0);
            break;
        case Kind::Password:
        case Kind::Address:
            break;
    }
    if (!setting.writtenAtLoad) {
        return;
    }
    // Every kind but Interval is written as text, which suits the username, password and lastIP
    // rows. A Flag or PostButton row marked writtenAtLoad would be stored as REG_SZ, and ReadBool
    // would raise InvalidType at the next load.
    if (setting.kind == Kind::Interval) {
        reg.WriteInteger(setting.name, setting.defaultNumber);
    } else {
        reg.WriteString(setting.name, setting.defaultText);
    }
}

}  // namespace

// The key is opened without create, so asking leaves no key behind. A username stored with data of
// a type other than text raises instead of answering.
bool SettingsStore::IsFirstRun() {
    TRegistry reg(hive_);
    return !reg.OpenKey(kSettingsKey, false) || reg.ReadString(names::username).empty();
}

void SettingsStore::LoadSettings(ClientConfig& config) {
    using Kind = Setting::Kind;
    TRegistry reg(hive_);
    // The answer is not tested: with no key open every value looks missing, and writing the first
    // default, the username, raises ERegistryException.
    reg.OpenKey(kSettingsKey, true);
    for (const Setting& setting : kSettings) {
        // Tested first because ReadInteger, and so ReadBool, raises on a missing value instead of
        // giving a default.
        if (!reg.ValueExists(setting.name)) {
            LoadDefault(reg, setting, config);
            continue;
        }
        switch (setting.kind) {
            case Kind::Text:
                config.*setting.text = reg.ReadString(setting.name);
                break;
            case Kind::Flag:
                config.*setting.flag = reg.ReadBool(setting.name);
                break;
            case Kind::Interval:
                config.SelectInterval(reg.ReadInteger(setting.name));
                break;
            case Kind::PostButton:
                config.SetPostButton(setting.button, reg.ReadBool(setting.name));
                break;
            case Kind::Password:
                // The stored type alone picks the decoding: REG_BINARY is unprotected, anything
                // else is read as legacy text, where a non-text type with data raises.
                config.FPassword =
                    reg.GetDataType(setting.name) == REG_BINARY
                        ? codec_.DecodePassword({true, reg.ReadBinaryData(setting.name)})
                        : codec_.DecodePassword({false, reg.ReadString(setting.name)});
                break;
            case Kind::Address:
                break;  // the address check reads it when it needs it
        }
    }
}

// Works on the configuration alone, so a caller that runs it before SaveSettings, as btnSaveClick
// does, has nothing stored when it raises. A field is tested only while its option is on; an empty
// hostname passes when rbDefaultHostname is off.
void SettingsStore::CheckSettings(const ClientConfig& config) {
    if (config.rbDefaultHostname && config.edtHostname.empty()) {
        throw Exception("Hostname string empty");
    }
    if (config.rbCustomPost && config.edtCustomCommand.empty()) {
        throw Exception("Command string empty");
    }
    if (config.chkCustomIPScript && config.edtCustomIpScript.empty()) {
        throw Exception("Command string empty");
    }
}

void SettingsStore::SaveSettings(const ClientConfig& config) {
    using Kind = Setting::Kind;
    TRegistry reg(hive_);
    // A key that cannot be opened shows up as ERegistryException at the first write below. Values
    // are written one by one with no way back: if the third write fails, the first two stay
    // stored.
    reg.OpenKey(kSettingsKey, true);
    for (const Setting& setting : kSettings) {
        if (!setting.saved) {
            continue;
        }
        switch (setting.kind) {
            case Kind::Text:
                reg.WriteString(setting.name, config.*setting.text);
                break;
            case Kind::Flag:
                reg.WriteBool(setting.name, config.*setting.flag);
                break;
            case Kind::Interval:
                // Stores the same number that a load passes to SelectInterval.
                reg.WriteInteger(setting.name, config.ComboBox1);
                break;
            case Kind::PostButton:
                reg.WriteBool(setting.name, config.PostButtonChecked(setting.button));
                break;
            case Kind::Password: {
                // Encoded before anything is written, so a failure to protect leaves the stored
                // password as it was, though the username row before it is already written. An
                // empty password comes back as text, and the type written here is what tells
                // LoadSettings how to decode it.
                const StoredPassword stored = codec_.EncodePassword(config.FPassword);
                if (stored.binary) {
                    reg.WriteBinaryData(setting.name, stored.bytes);
                } else {
                    reg.WriteString(setting.name, stored.bytes);
                }
                break;
            }
            case Kind::Address:
                break;
        }
    }
}

// Neither loading nor SaveSettings touches lastTarget, which has no row in the table, so it
// changes here only on request. btnSaveClick calls this after SaveSettings, once the new account
// is stored.
void SettingsStore::ForgetDeliveredTarget() {
    TRegistry reg(hive_);
    reg.OpenKey(kSettingsKey, true);
    // Written empty rather than deleted, so that a user's own store also hides the machine's.
    reg.WriteString(names::lastTarget, "");
}

}  // namespace ddns
