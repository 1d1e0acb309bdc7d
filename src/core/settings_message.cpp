// The settings a face hands to the engine that keeps them, as the channel's lines.
#include "core/settings_message.h"

#include <optional>

#include "core/channel_text.h"
#include "settings/settings_table.h"

namespace ddns {
namespace {

// The account and the autostart count only once saved; every other stored value counts for the
// cycles as it is edited.
bool CountsUnsaved(const Setting& setting) {
    return setting.kind != Setting::Kind::Password && setting.text != &ClientConfig::FUsername &&
           setting.flag != &ClientConfig::chkStartWin;
}

bool Handed(const Setting& setting, bool edits) {
    return setting.saved && (!edits || CountsUnsaved(setting));
}

const Setting* Saved(std::string_view name, bool edits) {
    for (const Setting& setting : kSettings) {
        if (Handed(setting, edits) && name == setting.name) {
            return &setting;
        }
    }
    return nullptr;
}

// Strict on purpose of the format: "", "01" and "true" are no flag, and the caller then refuses
// the whole message.
std::optional<bool> Flag(const std::string& value) {
    if (value == "0" || value == "1") {
        return value == "1";
    }
    return std::nullopt;
}

std::string EncodeValues(std::string out, const ClientConfig& config, bool edits) {
    using Kind = Setting::Kind;
    for (const Setting& setting : kSettings) {
        if (!Handed(setting, edits)) {
            continue;
        }
        switch (setting.kind) {
            case Kind::Text:
                Field(out, setting.name, config.*setting.text);
                break;
            case Kind::Flag:
                Field(out, setting.name, config.*setting.flag ? "1" : "0");
                break;
            case Kind::Interval:
                Field(out, setting.name, std::to_string(config.ComboBox1));
                break;
            case Kind::PostButton:
                Field(out, setting.name, config.PostButtonChecked(setting.button) ? "1" : "0");
                break;
            case Kind::Password:
                Field(out, setting.name, config.FPassword);
                break;
            case Kind::Address:
                break;
        }
    }
    return out + "\n";
}

bool ApplyValues(const SettingsValues& values, ClientConfig& config, bool edits) {
    using Kind = Setting::Kind;
    ClientConfig next = config;
    for (const auto& [name, value] : values) {
        const Setting* setting = Saved(name, edits);
        if (!setting) {
            return false;
        }
        const auto flag = Flag(value);
        switch (setting->kind) {
            case Kind::Text:
                next.*setting->text = value;
                break;
            case Kind::Password:
                next.FPassword = value;
                break;
            case Kind::Flag:
                if (!flag)
                    return false;
                next.*setting->flag = *flag;
                break;
            case Kind::PostButton:
                if (!flag)
                    return false;
                next.SetPostButton(setting->button, *flag);
                break;
            case Kind::Interval: {
                const auto index = Number(value, -1, 1000);
                if (!index)
                    return false;
                next.SelectInterval(static_cast<int>(*index));
                break;
            }
            case Kind::Address:
                return false;
        }
    }
    config = std::move(next);
    return true;
}

}  // namespace

std::string EncodeSettingsRequest(const ClientConfig& config, bool forced) {
    return EncodeValues(forced ? "settings force\n" : "settings\n", config, false);
}

bool ApplySettingsValues(const SettingsValues& values, ClientConfig& config) {
    return ApplyValues(values, config, false);
}

std::string EncodeEditsRequest(const ClientConfig& config) {
    return EncodeValues("edits\n", config, true);
}

bool ApplyEditValues(const SettingsValues& values, ClientConfig& config) {
    return ApplyValues(values, config, true);
}

}  // namespace ddns
