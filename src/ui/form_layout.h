// The settings window's controls: place, size, page and tab order, for every toolkit.
#pragma once

namespace ddns {

// Control identifiers, shared by the views; the Win32 window is driven by them in tests too.
enum ControlId : int {
    idPageControl1 = 100,
    idEdit1,
    idEdit2,
    idCheckBox1,
    idComboBox1,
    idButton1,
    idChkStartWin,
    idRadioGroup1,
    idRbDefault,
    idRbDefaultHostname,
    idEdtHostname,
    idRbCustomPost,
    idEdtCustomCommand,
    idChkCustomIPScript,
    idEdtCustomIpScript,
    idBtnOpenScript,
    idChkOverride,
    idButton2,
    idBtnSave,
    idLabel1,
    idLabel2,
    idLabel3,
    idPanel1,
    idLblStatus,
    idChkIpv6,
    idSettings1 = 200,
    idUpdateDNSnow1,
    idExit1,
    idHistory1,
};

enum class ControlKind {
    Label,
    Edit,
    PasswordEdit,  // shows "*" for every character
    CheckBox,
    ComboBox,  // a drop-down list of the interval items
    PushButton,
    FolderButton,  // a small button with the system's folder picture, passed over by Tab
    GroupBox,
    RadioButton,  // one group by the form's rule, so none need be checked
    StatusLine,   // read-only text the program sets, wrapped onto a second line if need be
};

// Where a control sits: a page of the page control, or the panel of buttons below it.
enum class ControlPlace { General, Advanced, Panel };

struct ControlLayout {
    ControlId id;
    const char* name;  // the control's name, which the Qt view gives it as object name
    ControlKind kind;
    const char* caption;
    ControlPlace place;
    int left, top, width, height;  // pixels, in what holds it
    int tabOrder;                  // 1, 2, ... along the Tab key; 0 when Tab passes it over
    bool captionGrows;  // a caption wider than its place keeps the place and grows to the right
};

// The window in pixels at 96 DPI: the page control above the panel of buttons.
inline constexpr int kFormWidth = 393;
inline constexpr int kFormHeight = 342;
inline constexpr int kPageControlHeight = 301;
inline constexpr const char* kPageCaptions[] = {"General", "Advanced"};
inline constexpr const char* kIntervalItems[] = {"5 min", "15 min", "30 min", "90 min"};

// Every control, in the order the views make them.
// clang-format off
inline constexpr ControlLayout kFormLayout[] = {
    {idLabel1, "Label1", ControlKind::Label, "Username", ControlPlace::General, 8, 8, 48, 13, 0, true},
    {idEdit1, "Edit1", ControlKind::Edit, "", ControlPlace::General, 8, 24, 121, 21, 1, false},
    {idLabel2, "Label2", ControlKind::Label, "Password", ControlPlace::General, 8, 56, 46, 13, 0, true},
    {idEdit2, "Edit2", ControlKind::PasswordEdit, "", ControlPlace::General, 8, 72, 121, 21, 2, false},
    {idCheckBox1, "CheckBox1", ControlKind::CheckBox, "Show password", ControlPlace::General, 144, 74, 97, 17, 3, true},
    {idLabel3, "Label3", ControlKind::Label, "Update interval", ControlPlace::General, 8, 104, 72, 13, 0, true},
    {idComboBox1, "ComboBox1", ControlKind::ComboBox, "", ControlPlace::General, 8, 120, 121, 21, 4, false},
    {idButton1, "Button1", ControlKind::PushButton, "Update now", ControlPlace::General, 144, 118, 97, 25, 5, false},
    {idChkStartWin, "chkStartWin", ControlKind::CheckBox, "Start with Windows", ControlPlace::General, 8, 152, 121, 17, 6, true},
    // How the last cycle ended, at the foot of the page.
    {idLblStatus, "lblStatus", ControlKind::StatusLine, "", ControlPlace::General, 8, 244, 369, 26, 0, false},
    {idRadioGroup1, "RadioGroup1", ControlKind::GroupBox, "Post data", ControlPlace::Advanced, -1, 8, 385, 129, 0, false},
    {idRbDefault, "rbDefault", ControlKind::RadioButton, "Default", ControlPlace::Advanced, 8, 32, 113, 17, 7, true},
    // Runs under the host field, which lies above it.
    {idRbDefaultHostname, "rbDefaultHostname", ControlKind::RadioButton, "Specific hostname ", ControlPlace::Advanced, 8, 56, 193, 17, 8, false},
    {idEdtHostname, "edtHostname", ControlKind::Edit, "", ControlPlace::Advanced, 128, 54, 249, 21, 9, false},
    {idRbCustomPost, "rbCustomPost", ControlKind::RadioButton, "Custom CURL parameters", ControlPlace::Advanced, 8, 80, 185, 17, 10, true},
    {idEdtCustomCommand, "edtCustomCommand", ControlKind::Edit, "", ControlPlace::Advanced, 24, 98, 353, 21, 11, false},
    {idChkCustomIPScript, "chkCustomIPScript", ControlKind::CheckBox, "Use custom script for IP check (full path)", ControlPlace::Advanced, 8, 144, 225, 17, 12, true},
    {idEdtCustomIpScript, "edtCustomIpScript", ControlKind::Edit, "", ControlPlace::Advanced, 24, 166, 321, 21, 13, false},
    {idBtnOpenScript, "btnOpenScript", ControlKind::FolderButton, "", ControlPlace::Advanced, 354, 164, 23, 22, 0, false},
    // No room to grow: in a wider face the Win32 view wraps it onto a second line.
    {idChkOverride, "chkOverride", ControlKind::CheckBox, "Override IP comparation and force update (immediate action on save)", ControlPlace::Advanced, 8, 200, 369, 17, 14, false},
    // Below the second line the box above may take.
    {idChkIpv6, "chkIpv6", ControlKind::CheckBox, "Also update the IPv6 address (AAAA)", ControlPlace::Advanced, 8, 232, 369, 17, 15, false},
    {idButton2, "Button2", ControlKind::PushButton, "Cancel", ControlPlace::Panel, 216, 8, 75, 25, 16, false},
    {idBtnSave, "btnSave", ControlKind::PushButton, "Save", ControlPlace::Panel, 304, 8, 75, 25, 17, false},
};
// clang-format on

}  // namespace ddns
