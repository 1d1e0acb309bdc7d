// The Win32 notification-area icon, its tip and its menu.
#include "ui/win32/win32_main_form.h"

#include "core/status_text.h"
#include "ui/win32/win32_platform.h"

// The notification-area icon and its menu, and the status shown there and on the window.
namespace ddns {
namespace {

void SetWideText(HWND control, const std::string& utf8) {
    SetWindowTextW(control, Utf16(utf8).c_str());
}

}  // namespace

void Win32MainForm::BuildTray() {
    menu_ = CreatePopupMenu();
    AppendMenuA(menu_, MF_STRING, idSettings1, "Settings");
    AppendMenuA(menu_, MF_STRING, idUpdateDNSnow1, "Update DNS now");
    AppendMenuW(menu_, MF_STRING, idHistory1, L"History\u2026");
    AppendMenuA(menu_, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu_, MF_STRING, idExit1, "Exit");

    tray_.cbSize = sizeof tray_;
    tray_.hWnd = hwnd();
    tray_.uID = 1;
    tray_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    tray_.uCallbackMessage = kTrayMessage;
    tray_.hIcon = icon_;
    MultiByteToWideChar(CP_UTF8, 0, kTrayHint, -1, tray_.szTip, ARRAYSIZE(tray_.szTip));
}

void Win32MainForm::ShowStatus(const std::string& status, bool warning) {
    const std::string tip = TrayTip(status);
    if (MultiByteToWideChar(CP_UTF8, 0, tip.c_str(), -1, tray_.szTip, ARRAYSIZE(tray_.szTip)) ==
        0) {
        tray_.szTip[ARRAYSIZE(tray_.szTip) - 1] = L'\0';
    }
    tray_.hIcon = warning ? warningIcon_ : icon_;
    if (trayActive_) {
        Shell_NotifyIconW(NIM_MODIFY, &tray_);
    }
    SetWideText(Control(idLblStatus), status);
}

void Win32MainForm::Notify(const std::string& title, const std::string& text) {
    // A balloon from the icon; with the icon away (the window is open) the status line tells.
    NOTIFYICONDATAW balloon = tray_;
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_INFO;
    MultiByteToWideChar(CP_UTF8, 0, title.c_str(), -1, balloon.szInfoTitle,
                        ARRAYSIZE(balloon.szInfoTitle));
    balloon.szInfoTitle[ARRAYSIZE(balloon.szInfoTitle) - 1] = L'\0';
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, balloon.szInfo, ARRAYSIZE(balloon.szInfo));
    balloon.szInfo[ARRAYSIZE(balloon.szInfo) - 1] = L'\0';
    if (trayActive_) {
        Shell_NotifyIconW(NIM_MODIFY, &balloon);
    }
}

void Win32MainForm::SetTrayActive(bool active) {
    if (active == trayActive_) {
        return;
    }
    // Added once per activation; a refusal is not tried again.
    Shell_NotifyIconW(active ? NIM_ADD : NIM_DELETE, &tray_);
    trayActive_ = active;
}

void Win32MainForm::OnTrayMessage(LPARAM lParam) {
    // A click or a double-click with the left button opens the settings, as users expect.
    if (LOWORD(lParam) == WM_LBUTTONUP || LOWORD(lParam) == WM_LBUTTONDBLCLK) {
        if (form_) {
            Handle([this] { form_->Settings1Click(); });
        }
        return;
    }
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
