#include "settings/settings_store.h"

#include "settings/errors.h"
#include "settings/registry.h"
#include "settings/settings_names.h"

namespace ddns {
namespace {

void LoadPostButton(TRegistry& reg, const char* name, bool fallback, PostButton button,
                    ClientConfig& config) {
    config.SetPostButton(button, reg.ValueExists(name) ? reg.ReadBool(name) : fallback);
}

void LoadText(TRegistry& reg, const char* name, std::string& field) {
    field = reg.ValueExists(name) ? reg.ReadString(name) : std::string{};
}

void LoadFlag(TRegistry& reg, const char* name, bool fallback, bool& field) {
    field = reg.ValueExists(name) ? reg.ReadBool(name) : fallback;
}

}  // namespace

bool SettingsStore::IsFirstRun() {
    return !TRegistry(hive_).KeyExists(kSettingsKey);
}

void SettingsStore::LoadSettings(ClientConfig& config) {
    TRegistry reg(hive_);
    reg.OpenKey(kSettingsKey, true);

    if (reg.ValueExists(names::username)) {
        config.FUsername = reg.ReadString(names::username);
    } else {
        reg.WriteString(names::username, "");
    }

    if (!reg.ValueExists(names::password)) {
        reg.WriteString(names::password, "");
    } else if (reg.GetDataType(names::password) == REG_BINARY) {
        config.FPassword = codec_.DecodePassword({true, reg.ReadBinaryData(names::password)});
    } else {
        config.FPassword = codec_.DecodePassword({false, reg.ReadString(names::password)});
    }

    if (reg.ValueExists(names::interval)) {
        config.SelectInterval(reg.ReadInteger(names::interval));
    } else {
        config.SelectInterval(1);
        reg.WriteInteger(names::interval, 1);
    }

    LoadFlag(reg, names::startWin, true, config.chkStartWin);
    LoadFlag(reg, names::showErrors, true, config.FShowErrors);

    if (!reg.ValueExists(names::lastIP)) {
        reg.WriteString(names::lastIP, kDefaultLastIP);
    }

    LoadPostButton(reg, names::rbDefault, true, PostButton::rbDefault, config);
    LoadPostButton(reg, names::rbDefaultHostname, false, PostButton::rbDefaultHostname, config);
    LoadPostButton(reg, names::rbCustomPost, false, PostButton::rbCustomPost, config);

    LoadText(reg, names::edtHostname, config.edtHostname);
    LoadText(reg, names::edtCustomCommand, config.edtCustomCommand);
    LoadFlag(reg, names::chkCustomIPScript, false, config.chkCustomIPScript);
    LoadText(reg, names::edtCustomIpScript, config.edtCustomIpScript);
    LoadText(reg, names::FLastScriptDir, config.FLastScriptDir);
}

void SettingsStore::SaveSettings(ClientConfig& config) {
    if (config.rbDefaultHostname && config.edtHostname.empty()) {
        throw Exception("Hostname string empty");
    }
    if (config.rbCustomPost && config.edtCustomCommand.empty()) {
        throw Exception("Command string empty");
    }
    if (config.chkCustomIPScript && config.edtCustomIpScript.empty()) {
        throw Exception("Command string empty");
    }

    cycle_.ApplyInterval();

    {
        TRegistry reg(hive_);
        reg.OpenKey(kSettingsKey, true);
        reg.WriteString(names::username, config.FUsername);
        const StoredPassword stored = codec_.EncodePassword(config.FPassword);
        if (stored.binary) {
            reg.WriteBinaryData(names::password, stored.bytes);
        } else {
            reg.WriteString(names::password, stored.bytes);
        }
        reg.WriteInteger(names::interval, config.ComboBox1);
        reg.WriteBool(names::startWin, config.chkStartWin);
        reg.WriteBool(names::rbDefault, config.rbDefault);
        reg.WriteBool(names::rbDefaultHostname, config.rbDefaultHostname);
        reg.WriteBool(names::rbCustomPost, config.rbCustomPost);
        reg.WriteString(names::edtHostname, config.edtHostname);
        reg.WriteString(names::edtCustomCommand, config.edtCustomCommand);
        reg.WriteBool(names::chkCustomIPScript, config.chkCustomIPScript);
        reg.WriteString(names::edtCustomIpScript, config.edtCustomIpScript);
        reg.WriteString(names::FLastScriptDir, config.FLastScriptDir);
        autoStart_.SetAutoStart(config.chkStartWin);
    }

    if (config.chkOverride) {
        cycle_.UpdateDNS();
    }
}

}  // namespace ddns
