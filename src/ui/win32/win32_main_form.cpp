// The settings window's handlers: what each message does to the form.
#include "ui/win32/win32_main_form.h"
#include "ui/win32/win32_platform.h"

#include <utility>

#include <commctrl.h>

namespace ddns {
namespace {

// Turns window messages into calls on the form and writes the form's state back into the controls.
// OnMessage is the entry: commands go on to OnCommand, which stores typed text directly and sends
// actions through Handle, whose Refresh then updates the window, with refreshing_ stopping those
// updates from returning as edits. The settings window is owned by application_'s window, so
// ShowWindow and HideWindow move the two together, while followingOwner_ and closedWithOwner_
// record the cases where the system hid or showed the window along with its owner. Messages can
// arrive with no form attached, hence the tests of form_.
void CenterOnScreen(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    RECT work;
    // The work area leaves out the taskbar, so its left and top need not be 0. With a work area
    // from 60 to 1920 across and a window 400 wide, left becomes 60 + (1860 - 400) / 2 = 790.
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    SetWindowPos(hwnd, nullptr, work.left + (work.right - work.left - (r.right - r.left)) / 2,
                 work.top + (work.bottom - work.top - (r.bottom - r.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace

// The steps depend on each other: window classes are registered before windows of those classes
// are made, the owner window exists before Create names it, and font_ is set before Build, which
// gives it to each control it adds.
Win32MainForm::Win32MainForm(HINSTANCE instance, const std::string& className, HICON icon,
                             HICON warningIcon)
    : instance_(instance), application_(instance, icon), icon_(icon), warningIcon_(warningIcon) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterPaneClass(instance_);
    RegisterClass(instance_, className.c_str(), icon_, true);

    // A fixed frame with only the system menu and the close button.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    // The layout constants measure the client area, so the frame is added around it. With 3-pixel
    // borders and a 22-pixel caption, 400 by 300 becomes the rectangle (-3, -25, 403, 303), and
    // the differences give a window of 406 by 328.
    RECT frame{0, 0, kFormWidth, kFormHeight};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT);
    Create(instance_, className.c_str(), kWindowCaption, style, WS_EX_CONTROLPARENT,
           frame.right - frame.left, frame.bottom - frame.top, application_.hwnd());
    application_.Own(hwnd());
    // A stock font belongs to the system, so the destructor has nothing to free for it.
    font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    Build();

    BuildTray();

    scOpenDlg_.lStructSize = sizeof scOpenDlg_;
    scOpenDlg_.hwndOwner = hwnd();
    // Pairs of caption and pattern, ended by an empty string: the last written \0 together with
    // the literal's own terminator makes that end. nFilterIndex counts from 1.
    scOpenDlg_.lpstrFilter = "Batch scripts\0*.bat\0All files\0*.*\0";
    scOpenDlg_.nFilterIndex = 1;
    // The buffer works both ways: it receives the chosen path and offers that path again the next
    // time the dialog opens.
    scOpenDlg_.lpstrFile = fileName_;
    scOpenDlg_.nMaxFile = sizeof fileName_;
    // No flag demands an existing file, so the user may name a script that is still to be written.
    scOpenDlg_.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
}

// The folder picture is freed after Destroy because the button was only lent its handle. The two
// icons passed to the constructor are not freed here.
Win32MainForm::~Win32MainForm() {
    Destroy();
    SetTrayActive(false);
    if (menu_)
        DestroyMenu(menu_);
    if (folderIcon_)
        DestroyIcon(folderIcon_);
}

void Win32MainForm::Handle(const std::function<void()>& handler) {
    if (!form_)
        return;  // no presenter yet, or no longer
    form_->Handle(handler);
    Refresh();
}

// Copies the model into the controls and changes nothing in the model itself. SetText skips a
// field whose text already matches, which keeps the caret in place while the user types.
void Win32MainForm::Refresh() {
    if (!form_) {
        return;
    }
    // Setting an edit's text makes it send EN_CHANGE at once, within the call. Without this flag
    // OnCommand would take that for typing and write the text back into the model.
    refreshing_ = true;
    const ClientConfig& config = form_->config();
    const FormControls& controls = form_->controls();
    SetText(idEdit1, controls.Edit1);
    SetText(idEdit2, controls.Edit2);
    auto check = [&](int id, bool on) {
        SendMessageA(Control(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    };
    check(idCheckBox1, controls.CheckBox1);
    // A password character of 0 shows the text and '*' covers it. The repaint requested next makes
    // text already on screen follow the change.
    SendMessageA(Control(idEdit2), EM_SETPASSWORDCHAR, controls.CheckBox1 ? 0 : '*', 0);
    InvalidateRect(Control(idEdit2), nullptr, TRUE);
    SendMessageA(Control(idComboBox1), CB_SETCURSEL, static_cast<WPARAM>(config.ComboBox1), 0);
    check(idChkStartWin, config.chkStartWin);
    check(idRbDefault, config.rbDefault);
    check(idRbDefaultHostname, config.rbDefaultHostname);
    check(idRbCustomPost, config.rbCustomPost);
    SetText(idEdtHostname, config.edtHostname);
    SetText(idEdtCustomCommand, config.edtCustomCommand);
    check(idChkCustomIPScript, config.chkCustomIPScript);
    SetText(idEdtCustomIpScript, config.edtCustomIpScript);
    check(idChkOverride, config.chkOverride);
    check(idChkIpv6, config.ipv6);
    EnableWindow(Control(idEdtHostname), controls.edtHostnameEnabled);
    EnableWindow(Control(idEdtCustomCommand), controls.edtCustomCommandEnabled);
    EnableWindow(Control(idEdtCustomIpScript), controls.edtCustomIpScriptEnabled);
    EnableWindow(Control(idBtnOpenScript), controls.btnOpenScriptEnabled);
    SendMessageA(Control(idBtnSave), BCM_SETSHIELD, 0, controls.btnSaveShield);
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so a page change that comes from the model has to swap
    // the panes through ShowPage.
    if (SendMessageA(Control(idPageControl1), TCM_GETCURSEL, 0, 0) != controls.PageIndex) {
        ShowPage(controls.PageIndex);
    }
    refreshing_ = false;
}

// Works in two passes. Edits and the combo box are told apart by their own notification codes and
// return from the first switch; what is left has to be a click to reach the second.
void Win32MainForm::OnCommand(int id, int code) {
    if (refreshing_ || !form_) {
        return;
    }
    TmainForm& f = *form_;
    auto checked = [&](int control) {
        return SendMessageA(Control(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
    };
    switch (id) {
        case idEdit1:
            if (code == EN_CHANGE)
                f.controls().Edit1 = Text(id);
            return;
        case idEdit2:
            if (code == EN_CHANGE)
                f.controls().Edit2 = Text(id);
            return;
        case idEdtHostname:
            if (code == EN_CHANGE)
                f.config().edtHostname = Text(id);
            return;
        case idEdtCustomCommand:
            if (code == EN_CHANGE)
                f.config().edtCustomCommand = Text(id);
            return;
        case idEdtCustomIpScript:
            if (code == EN_CHANGE)
                f.config().edtCustomIpScript = Text(id);
            return;
        case idComboBox1:
            if (code == CBN_SELCHANGE) {
                const int index = static_cast<int>(SendMessageA(Control(id), CB_GETCURSEL, 0, 0));
                // Handle ends in Refresh, which sets the box from config.ComboBox1, so it shows
                // what the form kept even if that differs from the choice.
                Handle([&] { f.ComboBox1Change(index); });
            }
            return;
        default:
            break;
    }
    // BN_CLICKED is 0, the same code that menu items and the dialog keys Enter and Esc carry, so
    // these pass this test too.
    if (code != BN_CLICKED) {
        return;
    }
    switch (id) {
        case idChkStartWin:
            // An automatic check box has flipped itself before it reports the click, so this reads
            // the new state.
            f.config().chkStartWin = checked(id);
            break;
        case idChkOverride:
            f.config().chkOverride = checked(id);
            break;
        case idChkIpv6:
            f.config().ipv6 = checked(id);
            break;
        case idCheckBox1:
            Handle([&] { f.CheckBox1Click(checked(idCheckBox1)); });
            break;
        case idChkCustomIPScript:
            Handle([&] { f.chkCustomIPScriptClick(checked(idChkCustomIPScript)); });
            break;
        // These radio buttons do not check themselves. PostButtonClick changes the model, and the
        // dot moves when the Refresh in Handle sends BM_SETCHECK to all three.
        case idRbDefault:
            Handle([&] { f.PostButtonClick(PostButton::rbDefault); });
            break;
        case idRbDefaultHostname:
            Handle([&] { f.PostButtonClick(PostButton::rbDefaultHostname); });
            break;
        case idRbCustomPost:
            Handle([&] { f.PostButtonClick(PostButton::rbCustomPost); });
            break;
        case idButton1:
            Handle([&] { f.Button1Click(); });
            break;
        case idBtnOpenScript:
            Handle([&] { f.btnOpenScriptClick(); });
            break;
        case idButton2:
        case IDCANCEL:  // Esc, as in a dialog
            Handle([&] { f.Button2Click(); });
            break;
        case idBtnSave:
        case IDOK:  // Enter, as in a dialog
            Handle([&] { f.btnSaveClick(); });
            break;
        case idSettings1:
            Handle([&] { f.Settings1Click(); });
            break;
        case idUpdateDNSnow1:
            Handle([&] { f.UpdateDNSnow1Click(); });
            break;
        case idHistory1:
            Handle([&] { f.History1Click(); });
            break;
        case idExit1:
            Handle([&] { f.Exit1Click(); });
            break;
        default:
            break;
    }
}

LRESULT Win32MainForm::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY:
            // The tab control has already moved its own selection but knows nothing of the panes;
            // without ShowPage the old page would stay under the new tab.
            if (reinterpret_cast<NMHDR*>(lParam)->code == static_cast<UINT>(TCN_SELCHANGE) &&
                form_) {
                form_->controls().PageIndex =
                    static_cast<int>(SendMessageA(Control(idPageControl1), TCM_GETCURSEL, 0, 0));
                ShowPage(form_->controls().PageIndex);
            }
            return 0;
        case WM_SHOWWINDOW:
            // Hidden and shown again with its minimised owner (lParam says so): the default
            // handling hides or shows it, and the hide or show that it makes (which arrives
            // here with lParam 0) is the system's doing: the window stays open for the form.
            if (lParam != 0) {
                // The flag is up only during the call because the inner message arrives before it
                // returns. When the owner is minimised, lParam is 1, the default handling hides
                // the window, the inner WM_SHOWWINDOW comes with lParam 0, and the test below
                // skips FormHide.
                followingOwner_ = true;
                const LRESULT result = DefWindowProcA(hwnd(), msg, wParam, lParam);
                followingOwner_ = false;
                return result;
            }
            if (form_ && !followingOwner_) {
                Handle([&] { wParam ? form_->FormShow() : form_->FormHide(); });
            }
            return 0;
        // The system uses the low four bits of wParam for itself, so they are masked off: 0xF022
        // still counts as SC_MINIMIZE, 0xF020.
        case WM_SYSCOMMAND:
            // Minimised, the program goes to its taskbar button as a whole.
            if ((wParam & 0xFFF0) == SC_MINIMIZE) {
                ::ShowWindow(application_.hwnd(), SW_MINIMIZE);
                return 0;
            }
            return DefWindowProcA(hwnd(), msg, wParam, lParam);
        // Not passed on, because the default handling would destroy the window; the form decides
        // what closing does.
        case WM_CLOSE:
            if (form_)
                Handle([&] { form_->FormCloseQuery(); });
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;  // agreed at once: nothing is asked, hidden or saved
        // A wParam of 0 means the shutdown was called off. Otherwise the process may be ended as
        // soon as this returns, so EndSession must finish its work inside the call.
        case WM_ENDSESSION:
            if (wParam && form_)
                Handle([&] { form_->EndSession(); });
            return 0;
        case WM_ACTIVATE:
            // As a dialog does: the control that had the focus gets it back.
            if (LOWORD(wParam) == WA_INACTIVE) {
                // A focus outside this window is stored as nullptr, so an older control is not
                // brought back by mistake.
                lastFocus_ = IsChild(hwnd(), GetFocus()) ? GetFocus() : nullptr;
            } else if (lastFocus_ && IsWindowVisible(lastFocus_) && IsWindowEnabled(lastFocus_)) {
                // The return matters: the default handling would move the focus to the window
                // itself. A control that was hidden or disabled in the meantime is left to that
                // default.
                SetFocus(lastFocus_);
                return 0;
            }
            return DefWindowProcA(hwnd(), msg, wParam, lParam);
        // The timers share one window and are told apart by id; a tick with no callback set is
        // ignored.
        case WM_TIMER:
            if (wParam == kTimerId && tick_)
                tick_();
            if (wParam == kRetryTimerId && retryTick_)
                retryTick_();
            if (wParam == kEngineLookTimerId && engineLook_)
                engineLook_();
            return 0;
        case WM_POWERBROADCAST:
            // This event comes with each wake-up, with or without a user present. A second resume
            // event may follow when a user is there, and ignoring that one keeps it to one report
            // per wake-up.
            if (wParam == PBT_APMRESUMEAUTOMATIC && systemEvent_)
                systemEvent_(SystemEvent::Resumed);
            return TRUE;
        case kAddressAddedMessage:
            if (systemEvent_)
                systemEvent_(SystemEvent::AddressAdded);
            return 0;
        case kTrayMessage:
            OnTrayMessage(lParam);
            return 0;
        // taskbarCreated_ is a run-time value and so cannot be a case label. The icon is added
        // from tray_ as it stands, and only while it is meant to be visible.
        default:
            // A restarted shell has a new notification area: the icon goes back in.
            if (msg == taskbarCreated_ && trayActive_) {
                Shell_NotifyIconW(NIM_ADD, &tray_);
                return 0;
            }
            return DefWindowProcA(hwnd(), msg, wParam, lParam);
    }
}

void Win32MainForm::ShowWindow() {
    if (!shownBefore_) {
        shownBefore_ = true;
        CenterOnScreen(hwnd());
    }
    // A minimised owner keeps the window it owns hidden, so the owner has to be restored before
    // anything else is shown.
    if (IsIconic(application_.hwnd())) {
        ::ShowWindow(application_.hwnd(), SW_RESTORE);  // which shows what it owns again
        // Closed while hidden with its owner, it comes back as the owner's, which the form does
        // not hear of: it is told here, so the tray icon goes.
        if (std::exchange(closedWithOwner_, false) && IsWindowVisible(hwnd()) && form_) {
            // The restore shows the window under followingOwner_, which keeps FormShow from
            // running, and the later SW_SHOW finds it visible and sends nothing. This call is
            // therefore the only one the form gets.
            form_->FormShow();
        }
    }
    // Behind the settings window, which it owns and which so stays above it.
    RECT frame;
    GetWindowRect(hwnd(), &frame);
    // The owner is shrunk to one pixel just inside the frame: for a window at (760, 370) it sits
    // at (768, 378), covered by the window above it. It must not be activated, or it would take
    // the keyboard.
    SetWindowPos(application_.hwnd(), nullptr, frame.left + 8, frame.top + 8, 1, 1,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(application_.hwnd(), SW_SHOWNOACTIVATE);
    ::ShowWindow(hwnd(), SW_SHOW);
    SetForegroundWindow(hwnd());
}

// Normally the first hide sends WM_SHOWWINDOW, and OnMessage calls FormHide from there. Whether
// the window was already hidden has to be read beforehand, because afterwards it is invisible in
// every case.
void Win32MainForm::HideWindow() {
    // Hidden already with its minimised owner, the window hears of no further hide, so the form
    // is told here: the tray icon comes back.
    const bool hiddenWithOwner = !IsWindowVisible(hwnd()) && IsIconic(application_.hwnd());
    ::ShowWindow(hwnd(), SW_HIDE);
    ::ShowWindow(application_.hwnd(), SW_HIDE);
    if (hiddenWithOwner && form_) {
        // Left for the next ShowWindow, which otherwise could not tell this state from a plain
        // minimise, where the form was never told of a hide.
        closedWithOwner_ = true;
        form_->FormHide();
    }
}

std::optional<std::string> Win32MainForm::RunOpenDialog(const std::string& initialFolder) {
    // The dialog structure keeps a bare pointer, so the folder is copied into a member that
    // outlives this call. An empty name becomes nullptr, which lets the system choose the folder.
    initialDir_ = initialFolder;
    scOpenDlg_.lpstrInitialDir = initialDir_.empty() ? nullptr : initialDir_.c_str();
    // Zero means a cancel or a failure, and the caller gets no path in either case.
    if (!GetOpenFileNameA(&scOpenDlg_)) {
        return std::nullopt;
    }
    return std::string(fileName_);
}

void Win32MainForm::ShowApplicationError(const std::string& text) {
    ShowModalBox(kApplicationTitle, text);
}

void Win32MainForm::ShowHistory(const std::string& text) {
    // Without an owner window, MB_TASKMODAL is what blocks the thread's other windows, so the box
    // also works while the settings are hidden. The converted strings are temporaries that last
    // until the call returns.
    MessageBoxW(nullptr, Utf16(text).c_str(), Utf16(kHistoryTitle).c_str(),
                MB_OK | MB_ICONINFORMATION | MB_TASKMODAL | MB_SETFOREGROUND);
}

void Win32MainForm::Terminate() {
    terminated_ = true;
    // This only posts the request: the handler that asked for it still runs to its end before the
    // message loop sees the quit.
    PostQuitMessage(0);
}

}  // namespace ddns
