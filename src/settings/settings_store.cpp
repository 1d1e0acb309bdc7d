// Loading, checking and saving the settings through the settings table.
#include "settings/settings_store.h"

#include <algorithm>

#include "settings/errors.h"
#include "settings/registry.h"
#include "settings/settings_names.h"
#include "settings/settings_table.h"

namespace ddns {
namespace {

// A missing value: its default in the configuration, and in the store when loading writes it.
void LoadDefault(TRegistry& reg, const Setting& setting, ClientConfig& config) {
    using Kind = Setting::Kind;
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
        // No field is set for these two: FPassword keeps what the caller left in it, and
        // FormCreate clears it before loading.
        case Kind::Password:
        case Kind::Address:
            break;
    }
    // Other defaults stay in the configuration alone until a Save, so the next load finds the
    // value missing again and takes the same path.
    if (!setting.writtenAtLoad) {
        return;
    }
    // Interval is the only numeric kind the table marks for writing at load; a Flag or PostButton
    // marked so would need a number written here too, not defaultText.
    if (setting.kind == Kind::Interval) {
        reg.WriteInteger(setting.name, setting.defaultNumber);
    } else {
        reg.WriteString(setting.name, setting.defaultText);
    }
}

}  // namespace

// The key alone proves nothing, because LoadSettings creates it and writes an empty username. The
// username is read only once the key has opened.
bool SettingsStore::IsFirstRun() {
    TRegistry reg(hive_);
    return !reg.OpenKey(kSettingsKey, false) || reg.ReadString(names::username).empty();
}

void SettingsStore::LoadSettings(ClientConfig& config) {
    using Kind = Setting::Kind;
    TRegistry reg(hive_);
    reg.OpenKey(kSettingsKey, true);
    for (const Setting& setting : kSettings) {
        // Handled before the switch, so the reads below always concern a value that exists.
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

// Each text is required only while the choice that uses it is on: an empty edtCustomCommand passes
// unless rbCustomPost is set. The first broken rule throws. Nothing is stored here, so callers run
// this before SaveSettings, which does not check for itself.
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

// Values are written one by one in table order with no rollback: if encoding the password throws,
// the username before it is already stored and the later values keep their old contents.
void SettingsStore::SaveSettings(const ClientConfig& config) {
    using Kind = Setting::Kind;
    TRegistry reg(hive_);
    reg.OpenKey(kSettingsKey, true);
    for (const Setting& setting : kSettings) {
        // Skipping leaves the stored value as it is, so a Save cannot overwrite the address kept
        // by the address check.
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
                reg.WriteInteger(setting.name, config.ComboBox1);
                break;
            case Kind::PostButton:
                reg.WriteBool(setting.name, config.PostButtonChecked(setting.button));
                break;
            case Kind::Password: {
                // Encoded before anything is written, so a failure leaves the stored password
                // untouched.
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

void SettingsStore::ForgetDeliveredTarget() {
    TRegistry reg(hive_);
    reg.OpenKey(kSettingsKey, true);
    // Written empty rather than deleted, so that a user's own store also hides the machine's.
    reg.WriteString(names::lastTarget, "");
}

std::vector<std::string> SettingsStore::History() {
    TRegistry reg(hive_);
    std::vector<std::string> lines;
    if (!reg.OpenKey(kSettingsKey, false) || !reg.ValueExists(names::history)) {
        return lines;
    }
    const std::string text = reg.ReadString(names::history);
    // A last line without a newline ends at the text's size. For "a\nb", at goes 0, 2, 4 and gives
    // "a" and "b"; for "a\n" it stops at 2, so a trailing newline adds no empty line.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

void SettingsStore::AddToHistory(const std::string& line, std::size_t keep) {
    std::vector<std::string> lines = History();
    // Cut at the first newline, since History would otherwise read one outcome back as several.
    lines.insert(lines.begin(), line.substr(0, line.find('\n')));
    // The minimum means this only ever shrinks the list: with keep 3 and three stored lines, the
    // four become three and the oldest drops out.
    lines.resize(std::min(lines.size(), keep));
    std::string text;
    for (const std::string& kept : lines) {
        text += (text.empty() ? "" : "\n") + kept;
    }
    TRegistry reg(hive_);
    // History opens the key without creating it, so the first outcome may have to create it here.
    reg.OpenKey(kSettingsKey, true);
    reg.WriteString(names::history, text);
}

}  // namespace ddns
