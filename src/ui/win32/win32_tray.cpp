#include "ui/win32/win32_main_form.h"

// The notification-area icon and its menu.
namespace ddns {

void Win32MainForm::BuildTray() {
    menu_ = CreatePopupMenu();
    AppendMenuA(menu_, MF_STRING, idSettings1, "Settings");
    AppendMenuA(menu_, MF_STRING, idUpdateDNSnow1, "Update DNS now");
    AppendMenuA(menu_, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu_, MF_STRING, idExit1, "Exit");

    tray_.cbSize = sizeof tray_;
    tray_.hWnd = hwnd();
    tray_.uID = 1;
    tray_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    tray_.uCallbackMessage = kTrayMessage;
    tray_.hIcon = icon_;
    lstrcpynA(tray_.szTip, "Right-click for menu", sizeof tray_.szTip);
}

void Win32MainForm::SetTrayActive(bool active) {
    if (active == trayActive_) {
        return;
    }
    // Added once per activation; a refusal is not tried again.
    Shell_NotifyIconA(active ? NIM_ADD : NIM_DELETE, &tray_);
    trayActive_ = active;
}

void Win32MainForm::OnTrayMessage(LPARAM lParam) {
    if (LOWORD(lParam) == WM_RBUTTONUP) {
        POINT at;
        GetCursorPos(&at);
        // The foreground dance lets a click elsewhere close the menu.
        SetForegroundWindow(hwnd());
        TrackPopupMenu(menu_, TPM_RIGHTBUTTON | TPM_LEFTALIGN, at.x, at.y, 0, hwnd(), nullptr);
        PostMessageA(hwnd(), WM_NULL, 0, 0);
    }
}

}  // namespace ddns
