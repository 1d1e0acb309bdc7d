// The settings a face hands to the engine that keeps them, as the channel's lines.
#include "core/settings_message.h"

#include <optional>

#include "core/channel_text.h"
#include "settings/settings_table.h"

namespace ddns {
namespace {

// nullptr both for a name the table lacks and for a setting it holds but does not mark as saved,
// so a message cannot set the latter.
const Setting* Saved(std::string_view name) {
    for (const Setting& setting : kSettings) {
        if (setting.saved && name == setting.name) {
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

}  // namespace

std::string EncodeSettingsRequest(const ClientConfig& config, bool forced) {
    using Kind = Setting::Kind;
    // Whether the save is forced travels in the first line, apart from the settings, so it never
    // becomes a value for ApplySettingsValues.
    std::string out = forced ? "settings force\n" : "settings\n";
    for (const Setting& setting : kSettings) {
        if (!setting.saved) {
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
                // The interval goes over as the number of the chosen item, not as a length of
                // time; the other side hands it to SelectInterval.
                Field(out, setting.name, std::to_string(config.ComboBox1));
                break;
            case Kind::PostButton:
                Field(out, setting.name, config.PostButtonChecked(setting.button) ? "1" : "0");
                break;
            case Kind::Password:
                Field(out, setting.name, config.FPassword);
                break;
            // Not sent, and ApplySettingsValues refuses a message that carries one, so the two
            // switches must agree on this kind.
            case Kind::Address:
                break;
        }
    }
    return out + "\n";
}

bool ApplySettingsValues(const SettingsValues& values, ClientConfig& config) {
    using Kind = Setting::Kind;
    // All changes go into a copy, so a bad value late in the list leaves config as it was.
    // Settings that values does not name keep their present value, and of a name given twice the
    // last one wins.
    ClientConfig next = config;
    for (const auto& [name, value] : values) {
        const Setting* setting = Saved(name);
        if (!setting) {
            return false;
        }
        // Read for every kind but checked only by the two yes/no kinds; for a text such as
        // "example" it is simply empty and ignored.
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
    // Reached only when every name and value was accepted, so the settings change together or not
    // at all.
    config = std::move(next);
    return true;
}

}  // namespace ddns
