// The settings window and tray icon on Win32.
#pragma once

#include "platform/win32/windows_api.h"

#include <commdlg.h>
#include <shellapi.h>

#include <functional>
#include <string>

#include "core/command_runner.h"
#include "core/interval_timer.h"
#include "core/system_events.h"
#include "ui/form_layout.h"
#include "ui/main_form.h"
#include "ui/win32/win32_window.h"

namespace ddns {

// The settings window and the tray icon in plain Win32: a thin view that writes every edit into
// the live configuration and hands every event to TmainForm. It stands on Win32Window
// (win32_window.h), and its parts live in three files: the handlers here (win32_main_form.cpp),
// the controls built from the layout table (win32_form_controls.cpp) and the tray icon and menu
// (win32_tray.cpp).
class Win32MainForm : public Win32Window, public FormPlatform {
public:
    // `className` is unique per instance key, so a later copy can find this window. The tray
    // shows `warningIcon` after a failure.
    Win32MainForm(HINSTANCE instance, const std::string& className, HICON icon, HICON warningIcon);
    ~Win32MainForm() override;
    Win32MainForm(const Win32MainForm&) = delete;
    Win32MainForm& operator=(const Win32MainForm&) = delete;

    // Ties the window to its presenter for the attachment's life. Declared after the
    // presenter, it ends first, so no message (the window's own destruction among them) ever
    // reaches a presenter that is gone.
    class Attachment {
    public:
        Attachment(Win32MainForm& view, TmainForm& form) : view_(view) { view_.form_ = &form; }
        ~Attachment() { view_.form_ = nullptr; }
        Attachment(const Attachment&) = delete;
        Attachment& operator=(const Attachment&) = delete;

    private:
        Win32MainForm& view_;
    };
    void Handle(const std::function<void()>& handler);
    void Refresh();
    // What a tick of the window's timers runs: the regular one, and the one for a retry.
    void OnTick(std::function<void()> tick) { tick_ = std::move(tick); }
    void OnRetryTick(std::function<void()> tick) { retryTick_ = std::move(tick); }
    // What the timer that looks for the machine's engine does.
    void OnEngineLook(std::function<void()> tick) { engineLook_ = std::move(tick); }
    // What waking from sleep and a new address do.
    void OnSystemEvent(std::function<void(SystemEvent)> handler) {
        systemEvent_ = std::move(handler);
    }

    HWND window() const { return hwnd(); }
    HWND Control(int id) const;
    HMENU menu() const { return menu_; }
    bool trayActive() const { return trayActive_; }
    bool terminated() const { return terminated_; }
    // Lets the window take keyboard navigation before a message is dispatched.
    bool PreTranslate(MSG& msg);

    void ShowWindow() override;
    void HideWindow() override;
    void SetTrayActive(bool active) override;
    void ShowStatus(const std::string& status, bool warning) override;
    void Notify(const std::string& title, const std::string& text) override;
    std::optional<std::string> RunOpenDialog(const std::string& initialFolder) override;
    void ShowApplicationError(const std::string& text) override;
    void Terminate() override;
    void ShowHistory(const std::string& text) override;

    static constexpr UINT kTrayMessage = WM_APP + 1;
    // An interface gained an address (posted from the system's thread).
    static constexpr UINT kAddressAddedMessage = WM_APP + 2;
    static constexpr UINT_PTR kTimerId = 1;
    static constexpr UINT_PTR kRetryTimerId = 2;
    static constexpr UINT_PTR kEngineLookTimerId = 3;

private:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnCommand(int id, int code);
    void Build();
    void BuildTray();
    void OnTrayMessage(LPARAM lParam);
    HWND Add(HWND parent, const char* cls, const char* text, DWORD style, int id, int x, int y,
             int w, int h, DWORD exStyle = 0);
    void ShowPage(int index);
    void MoveFocusAlongTab(bool backwards);
    // The caption's extent in the window's face.
    SIZE CaptionSize(HWND control) const;
    void FitCaption(HWND control, int box);
    // Gives a caption wider than its control a second line.
    void WrapCaption(HWND control, int box);
    std::string Text(int id) const;
    void SetText(int id, const std::string& text);

    HINSTANCE instance_;
    ApplicationWindow application_;
    HWND pages_[2] = {nullptr, nullptr};
    HMENU menu_ = nullptr;
    HICON icon_;
    HICON warningIcon_;
    HFONT font_ = nullptr;
    NOTIFYICONDATAW tray_{};
    bool trayActive_ = false;
    HICON folderIcon_ = nullptr;
    const UINT taskbarCreated_ = RegisterWindowMessageA("TaskbarCreated");
    bool shownBefore_ = false;
    bool followingOwner_ = false;   // hidden or shown along with the minimised owner
    bool closedWithOwner_ = false;  // closed while hidden with the minimised owner
    HWND lastFocus_ = nullptr;      // the control that had the focus when the window was left
    bool refreshing_ = false;
    bool terminated_ = false;
    TmainForm* form_ = nullptr;
    std::function<void()> tick_;
    std::function<void()> retryTick_;
    std::function<void()> engineLook_;
    std::function<void(SystemEvent)> systemEvent_;
    OPENFILENAMEA scOpenDlg_{};
    char fileName_[MAX_PATH] = {};
    std::string initialDir_;
};

}  // namespace ddns
