// The live configuration the window and the cycles share.
#pragma once

#include <string>

namespace ddns {

enum class PostMode { Default, SpecificHostname, CustomParameters };

enum class PostButton { rbDefault, rbDefaultHostname, rbCustomPost };

// What the controls show before anything is loaded, and what a missing stored value means.
inline constexpr int kDefaultInterval = 1;  // "15 min"
inline constexpr bool kDefaultStartWin = true;
inline constexpr bool kDefaultShowErrors = true;

// The live configuration: the state of the settings window's controls plus the held values.
// The window edits it in place and the update cycle reads it when it needs a value, so an
// edit takes effect before any Save. Defaults are the controls' state before loading.
struct ClientConfig {
    static constexpr int kIntervalCount = 4;

    std::string FUsername;
    std::string FPassword;
    int ComboBox1 = kDefaultInterval;  // selected interval item, -1 for none
    bool chkStartWin = kDefaultStartWin;
    bool FShowErrors = kDefaultShowErrors;
    bool rbDefault = false;
    bool rbDefaultHostname = false;
    bool rbCustomPost = false;
    std::string edtHostname;
    std::string edtCustomCommand;
    bool chkCustomIPScript = false;
    std::string edtCustomIpScript;
    std::string FLastScriptDir;
    bool chkOverride = false;
    bool ipv6 = false;  // also keep the AAAA record, from the machine's own IPv6 address

    // Selecting an index outside the list leaves no item selected.
    void SelectInterval(int index) {
        ComboBox1 = index >= 0 && index < kIntervalCount ? index : -1;
    }

    // The three buttons are one group: checking one unchecks the two others.
    void SetPostButton(PostButton button, bool checked);
    bool PostButtonChecked(PostButton button) const;

    // The mode a cycle uses; with no button checked it is Default.
    PostMode CurrentPostMode() const;
};

}  // namespace ddns
