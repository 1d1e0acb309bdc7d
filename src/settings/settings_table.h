// The settings table: each stored value, its kind, field and default.
#pragma once

#include "settings/client_config.h"
#include "settings/settings_names.h"

namespace ddns {

// One value of the settings key: its name, what it holds and where the configuration keeps
// it, the value a missing one stands for, whether loading writes that default when the value
// is missing, and whether Save writes it. Loading and saving go through the table in order.
struct Setting {
    enum class Kind {
        Text,        // a string field
        Flag,        // a yes/no field, stored as 0 or 1
        Interval,    // the selected interval item
        Password,    // the password, in one of its stored forms
        PostButton,  // one of the three post-mode buttons
        Address,     // the last address seen; kept by the address check, not the configuration
    };
    const char* name;
    Kind kind;
    std::string ClientConfig::*text = nullptr;
    bool ClientConfig::*flag = nullptr;
    PostButton button = PostButton::rbDefault;
    int defaultNumber = 0;  // Flag and PostButton (0 or 1), Interval
    const char* defaultText = "";
    bool writtenAtLoad = false;
    bool saved = true;
};

inline constexpr const char* kDefaultLastIP = "127.0.0.1";

// clang-format off
inline constexpr Setting kSettings[] = {
    {.name = names::username, .kind = Setting::Kind::Text, .text = &ClientConfig::FUsername, .writtenAtLoad = true},
    {.name = names::password, .kind = Setting::Kind::Password, .writtenAtLoad = true},
    {.name = names::interval, .kind = Setting::Kind::Interval, .defaultNumber = kDefaultInterval, .writtenAtLoad = true},
    {.name = names::startWin, .kind = Setting::Kind::Flag, .flag = &ClientConfig::chkStartWin, .defaultNumber = kDefaultStartWin},
    {.name = names::showErrors, .kind = Setting::Kind::Flag, .flag = &ClientConfig::FShowErrors, .defaultNumber = kDefaultShowErrors, .saved = false},
    {.name = names::lastIP, .kind = Setting::Kind::Address, .defaultText = kDefaultLastIP, .writtenAtLoad = true, .saved = false},
    {.name = names::rbDefault, .kind = Setting::Kind::PostButton, .button = PostButton::rbDefault, .defaultNumber = 1},
    {.name = names::rbDefaultHostname, .kind = Setting::Kind::PostButton, .button = PostButton::rbDefaultHostname},
    {.name = names::rbCustomPost, .kind = Setting::Kind::PostButton, .button = PostButton::rbCustomPost},
    {.name = names::edtHostname, .kind = Setting::Kind::Text, .text = &ClientConfig::edtHostname},
    {.name = names::edtCustomCommand, .kind = Setting::Kind::Text, .text = &ClientConfig::edtCustomCommand},
    {.name = names::chkCustomIPScript, .kind = Setting::Kind::Flag, .flag = &ClientConfig::chkCustomIPScript},
    {.name = names::edtCustomIpScript, .kind = Setting::Kind::Text, .text = &ClientConfig::edtCustomIpScript},
    {.name = names::FLastScriptDir, .kind = Setting::Kind::Text, .text = &ClientConfig::FLastScriptDir},
    {.name = names::ipv6, .kind = Setting::Kind::Flag, .flag = &ClientConfig::ipv6},
};
// clang-format on

}  // namespace ddns
