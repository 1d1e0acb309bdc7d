// The settings key and the names of its values.
#pragma once

namespace ddns {

// Where the settings live, and the names of their values.
inline constexpr const char* kSettingsKey = "Software\\VarkelNET\\DynDNSClient\\";

namespace names {
inline constexpr const char* username = "username";
// The stored type matters: loading takes REG_BINARY as a protected block and anything else as
// text.
inline constexpr const char* password = "password";
// Holds the selected position in the interval list, not a number of minutes.
inline constexpr const char* interval = "interval";
inline constexpr const char* startWin = "startWin";
inline constexpr const char* showErrors = "showErrors";
inline constexpr const char* lastIP = "lastIP";
// This value, lastTarget and history have no entry in the settings table, so LoadSettings and
// SaveSettings pass them by.
inline constexpr const char* lastIP6 = "lastIP6";
inline constexpr const char* lastTarget = "lastTarget";
// One text with the newest outcome first and a newline between outcomes.
inline constexpr const char* history = "history";
inline constexpr const char* ipv6 = "ipv6";
inline constexpr const char* rbDefault = "rbDefault";
inline constexpr const char* rbDefaultHostname = "rbDefaultHostname";
inline constexpr const char* rbCustomPost = "rbCustomPost";
inline constexpr const char* edtHostname = "edtHostname";
inline constexpr const char* edtCustomCommand = "edtCustomCommand";
inline constexpr const char* chkCustomIPScript = "chkCustomIPScript";
inline constexpr const char* edtCustomIpScript = "edtCustomIpScript";
inline constexpr const char* FLastScriptDir = "FLastScriptDir";
}  // namespace names

}  // namespace ddns
