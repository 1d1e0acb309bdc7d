#include "ui/win32/win32_main_form.h"
#include "ui/win32/win32_platform.h"

#include <commctrl.h>

namespace ddns {
namespace {

constexpr const char* kPageClass = "VarkelDdnsPage";
constexpr const char* kApplicationClass = "VarkelDdnsApplication";

// The application's own window: it owns the settings window, so the taskbar button is its own
// and shows the application title. Activated from the taskbar, it hands on to what it owns.
LRESULT CALLBACK ApplicationProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) {
        if (HWND owned = GetLastActivePopup(hwnd); owned && owned != hwnd) {
            SetForegroundWindow(owned);
            return 0;
        }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void CenterOnScreen(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    SetWindowPos(hwnd, nullptr, work.left + (work.right - work.left - (r.right - r.left)) / 2,
                 work.top + (work.bottom - work.top - (r.bottom - r.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace

Win32MainForm::Win32MainForm(HINSTANCE instance, const std::string& className, HICON icon)
    : instance_(instance), icon_(icon) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSEXA page{};
    page.cbSize = sizeof page;
    page.lpfnWndProc = PageProc;
    page.hInstance = instance_;
    page.hCursor = LoadCursor(nullptr, IDC_ARROW);
    page.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    page.lpszClassName = kPageClass;
    RegisterClassExA(&page);

    WNDCLASSEXA main{};
    main.cbSize = sizeof main;
    main.lpfnWndProc = WindowProc;
    main.hInstance = instance_;
    main.hIcon = icon_;
    main.hIconSm = icon_;
    main.hCursor = LoadCursor(nullptr, IDC_ARROW);
    main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    main.lpszClassName = className.c_str();
    RegisterClassExA(&main);

    WNDCLASSEXA application{};
    application.cbSize = sizeof application;
    application.lpfnWndProc = ApplicationProc;
    application.hInstance = instance_;
    application.hIcon = icon_;
    application.hIconSm = icon_;
    application.lpszClassName = kApplicationClass;
    RegisterClassExA(&application);
    // Shown, with hardly an area of its own, exactly while the settings window is.
    applicationWindow_ = CreateWindowExA(0, kApplicationClass, kApplicationTitle,
                                         WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                                         1, 1, nullptr, nullptr, instance_, nullptr);

    // A fixed frame with only the system menu and the close button.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    RECT frame{0, 0, kFormWidth, kFormHeight};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT);
    window_ =
        CreateWindowExA(WS_EX_CONTROLPARENT, className.c_str(), kWindowCaption, style,
                        CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                        frame.bottom - frame.top, applicationWindow_, nullptr, instance_, this);
    font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    Build();

    BuildTray();

    scOpenDlg_.lStructSize = sizeof scOpenDlg_;
    scOpenDlg_.hwndOwner = window_;
    scOpenDlg_.lpstrFilter = "Batch scripts\0*.bat\0All files\0*.*\0";
    scOpenDlg_.nFilterIndex = 1;
    scOpenDlg_.lpstrFile = fileName_;
    scOpenDlg_.nMaxFile = sizeof fileName_;
    scOpenDlg_.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
}

Win32MainForm::~Win32MainForm() {
    // What the destruction sends gets the default handling, not this half-gone object's.
    if (window_)
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    SetTrayActive(false);
    if (menu_)
        DestroyMenu(menu_);
    if (window_)
        DestroyWindow(window_);
    if (applicationWindow_)
        DestroyWindow(applicationWindow_);
    if (folderIcon_)
        DestroyIcon(folderIcon_);
}

HWND Win32MainForm::Add(HWND parent, const char* cls, const char* text, DWORD style, int id, int x,
                        int y, int w, int h, DWORD exStyle) {
    HWND hwnd = CreateWindowExA(
        exStyle, cls, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, x, y, w, h, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return hwnd;
}

namespace {

struct Win32Kind {
    const char* windowClass;
    DWORD style;
    DWORD exStyle;
};

Win32Kind KindOf(ControlKind kind) {
    const DWORD edit = ES_AUTOHSCROLL;
    switch (kind) {
        case ControlKind::Label:
            return {"STATIC", 0, 0};
        case ControlKind::Edit:
            return {"EDIT", edit, WS_EX_CLIENTEDGE};
        case ControlKind::PasswordEdit:
            return {"EDIT", edit | ES_PASSWORD, WS_EX_CLIENTEDGE};
        case ControlKind::CheckBox:
            return {"BUTTON", BS_AUTOCHECKBOX, 0};
        case ControlKind::ComboBox:
            return {"COMBOBOX", WS_VSCROLL | CBS_DROPDOWNLIST, 0};
        case ControlKind::PushButton:
            return {"BUTTON", BS_PUSHBUTTON, 0};
        case ControlKind::FolderButton:
            return {"BUTTON", BS_PUSHBUTTON | BS_ICON, 0};
        case ControlKind::GroupBox:
            return {"BUTTON", BS_GROUPBOX, 0};
        case ControlKind::RadioButton:
            // Plain radio buttons: the form keeps them one group, and none need be checked.
            return {"BUTTON", BS_RADIOBUTTON, 0};
    }
    return {"STATIC", 0, 0};
}

// A drop-down list's height is that of the box with its list dropped.
constexpr int kDroppedListHeight = 120;

}  // namespace

void Win32MainForm::Build() {
    HWND tabs = Add(window_, WC_TABCONTROLA, "", WS_CLIPSIBLINGS | WS_TABSTOP, idPageControl1, 0, 0,
                    kFormWidth, kPageControlHeight);
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    for (int i = 0; i < 2; ++i) {
        item.pszText = const_cast<char*>(kPageCaptions[i]);
        SendMessageA(tabs, TCM_INSERTITEMA, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&item));
    }
    RECT display{0, 0, kFormWidth, kPageControlHeight};
    SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    for (HWND& page : pages_) {
        page = CreateWindowExA(WS_EX_CONTROLPARENT, kPageClass, "", WS_CHILD, display.left,
                               display.top, display.right - display.left,
                               display.bottom - display.top, window_, nullptr, instance_, nullptr);
        SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    HWND panel = CreateWindowExA(
        WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME, kPageClass, "", WS_CHILD | WS_VISIBLE, 0,
        kPageControlHeight, kFormWidth, kFormHeight - kPageControlHeight, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(idPanel1)), instance_, nullptr);

    const HWND places[] = {pages_[0], pages_[1], panel};
    for (const ControlLayout& c : kFormLayout) {
        const Win32Kind kind = KindOf(c.kind);
        const int height = c.kind == ControlKind::ComboBox ? kDroppedListHeight : c.height;
        Add(places[static_cast<int>(c.place)], kind.windowClass, c.caption,
            kind.style | (c.tabOrder ? WS_TABSTOP : 0), c.id, c.left, c.top, c.width, height,
            kind.exStyle);
    }
    SendMessageA(Control(idEdit2), EM_SETPASSWORDCHAR, '*', 0);
    for (const char* text : kIntervalItems) {
        SendMessageA(Control(idComboBox1), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    // The system's yellow folder picture, in the small size the button has room for.
    if (HMODULE shell = LoadLibraryExA("shell32.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
        folderIcon_ = static_cast<HICON>(
            LoadImageA(shell, MAKEINTRESOURCEA(4), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
        FreeLibrary(shell);
        SendMessageA(Control(idBtnOpenScript), BM_SETIMAGE, IMAGE_ICON,
                     reinterpret_cast<LPARAM>(folderIcon_));
    }

    // A caption wider than its place in the system's face keeps its place and grows to the right
    // (past the box of a check box or radio button).
    for (const ControlLayout& c : kFormLayout) {
        if (c.captionGrows)
            FitCaption(Control(c.id), c.kind == ControlKind::Label ? 0 : 20);
    }
    // The override caption has no room to grow: in a wider face it takes a second line.
    WrapCaption(Control(idChkOverride), 20);
    // Siblings clip each other by their order: the frame lies below what it frames, and the
    // host field above the caption of its radio button, which runs under it.
    SetWindowPos(Control(idRadioGroup1), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(Control(idEdtHostname), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowPage(0);
}

SIZE Win32MainForm::CaptionSize(HWND control) const {
    char text[256];
    const int length = GetWindowTextA(control, text, sizeof text);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font_);
    SIZE size{};
    GetTextExtentPoint32A(dc, text, length, &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size;
}

void Win32MainForm::FitCaption(HWND control, int box) {
    const SIZE size = CaptionSize(control);
    RECT r;
    GetWindowRect(control, &r);
    if (size.cx + box > r.right - r.left) {
        SetWindowPos(control, nullptr, 0, 0, size.cx + box, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER);
    }
}

void Win32MainForm::WrapCaption(HWND control, int box) {
    const SIZE size = CaptionSize(control);
    RECT r;
    GetWindowRect(control, &r);
    if (size.cx + box > r.right - r.left) {
        SetWindowLongPtrA(control, GWL_STYLE, GetWindowLongPtrA(control, GWL_STYLE) | BS_MULTILINE);
        SetWindowPos(control, nullptr, 0, 0, r.right - r.left, 2 * size.cy + 4,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
}

HWND Win32MainForm::Control(int id) const {
    if (HWND direct = GetDlgItem(window_, id)) {
        return direct;
    }
    for (HWND page : pages_) {
        if (HWND found = GetDlgItem(page, id))
            return found;
    }
    return GetDlgItem(GetDlgItem(window_, idPanel1), id);
}

std::string Win32MainForm::Text(int id) const {
    HWND hwnd = Control(id);
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(hwnd)) + 1, '\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Win32MainForm::SetText(int id, const std::string& text) {
    if (Text(id) != text) {
        SetWindowTextA(Control(id), text.c_str());
    }
}

void Win32MainForm::ShowPage(int index) {
    SendMessageA(Control(idPageControl1), TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::ShowWindow(pages_[0], index == 0 ? SW_SHOW : SW_HIDE);
    ::ShowWindow(pages_[1], index == 1 ? SW_SHOW : SW_HIDE);
}

void Win32MainForm::Handle(const std::function<void()>& handler) {
    if (!form_)
        return;  // no presenter yet, or no longer
    form_->Handle(handler);
    Refresh();
}

void Win32MainForm::Refresh() {
    if (!form_) {
        return;
    }
    refreshing_ = true;
    const ClientConfig& config = form_->config();
    const FormControls& controls = form_->controls();
    SetText(idEdit1, controls.Edit1);
    SetText(idEdit2, controls.Edit2);
    auto check = [&](int id, bool on) {
        SendMessageA(Control(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    };
    check(idCheckBox1, controls.CheckBox1);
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
    EnableWindow(Control(idEdtHostname), controls.edtHostnameEnabled);
    EnableWindow(Control(idEdtCustomCommand), controls.edtCustomCommandEnabled);
    EnableWindow(Control(idEdtCustomIpScript), controls.edtCustomIpScriptEnabled);
    EnableWindow(Control(idBtnOpenScript), controls.btnOpenScriptEnabled);
    if (SendMessageA(Control(idPageControl1), TCM_GETCURSEL, 0, 0) != controls.PageIndex) {
        ShowPage(controls.PageIndex);
    }
    refreshing_ = false;
}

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
                Handle([&] { f.ComboBox1Change(index); });
            }
            return;
        default:
            break;
    }
    if (code != BN_CLICKED) {
        return;
    }
    switch (id) {
        case idChkStartWin:
            f.config().chkStartWin = checked(id);
            break;
        case idChkOverride:
            f.config().chkOverride = checked(id);
            break;
        case idCheckBox1:
            Handle([&] { f.CheckBox1Click(checked(idCheckBox1)); });
            break;
        case idChkCustomIPScript:
            Handle([&] { f.chkCustomIPScriptClick(checked(idChkCustomIPScript)); });
            break;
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
            Handle([&] { f.Button2Click(); });
            break;
        case idBtnSave:
            Handle([&] { f.btnSaveClick(); });
            break;
        case idSettings1:
            Handle([&] { f.Settings1Click(); });
            break;
        case idUpdateDNSnow1:
            Handle([&] { f.UpdateDNSnow1Click(); });
            break;
        case idExit1:
            Handle([&] { f.Exit1Click(); });
            break;
        default:
            break;
    }
}

LRESULT CALLBACK Win32MainForm::PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND || msg == WM_NOTIFY) {
        return SendMessageA(GetParent(hwnd), msg, wParam,
                            lParam);  // the window handles its controls
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK Win32MainForm::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* self =
            static_cast<Win32MainForm*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = hwnd;
    }
    auto* self = reinterpret_cast<Win32MainForm*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    return self ? self->OnMessage(msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT Win32MainForm::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY:
            if (reinterpret_cast<NMHDR*>(lParam)->code == static_cast<UINT>(TCN_SELCHANGE) &&
                form_) {
                form_->controls().PageIndex =
                    static_cast<int>(SendMessageA(Control(idPageControl1), TCM_GETCURSEL, 0, 0));
                ShowPage(form_->controls().PageIndex);
            }
            return 0;
        case WM_SHOWWINDOW:
            if (form_ && lParam == 0) {
                Handle([&] { wParam ? form_->FormShow() : form_->FormHide(); });
            }
            return 0;
        case WM_CLOSE:
            if (form_)
                Handle([&] { form_->FormCloseQuery(); });
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;  // agreed at once: nothing is asked, hidden or saved
        case WM_ENDSESSION:
            if (wParam)
                Terminate();
            return 0;
        case WM_TIMER:
            if (wParam == kTimerId && tick_)
                tick_();
            return 0;
        case kTrayMessage:
            OnTrayMessage(lParam);
            return 0;
        default:
            // A restarted shell has a new notification area: the icon goes back in.
            if (msg == taskbarCreated_ && trayActive_) {
                Shell_NotifyIconA(NIM_ADD, &tray_);
                return 0;
            }
            return DefWindowProcA(window_, msg, wParam, lParam);
    }
}

void Win32MainForm::ShowWindow() {
    if (!shownBefore_) {
        shownBefore_ = true;
        CenterOnScreen(window_);
    }
    if (IsIconic(window_)) {
        ::ShowWindow(window_, SW_RESTORE);
    }
    // Behind the settings window, which it owns and which so stays above it.
    RECT frame;
    GetWindowRect(window_, &frame);
    SetWindowPos(applicationWindow_, nullptr, frame.left + 8, frame.top + 8, 1, 1,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(applicationWindow_, SW_SHOWNOACTIVATE);
    ::ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
}

void Win32MainForm::HideWindow() {
    ::ShowWindow(window_, SW_HIDE);
    ::ShowWindow(applicationWindow_, SW_HIDE);
}

std::optional<std::string> Win32MainForm::RunOpenDialog(const std::string& initialFolder) {
    initialDir_ = initialFolder;
    scOpenDlg_.lpstrInitialDir = initialDir_.empty() ? nullptr : initialDir_.c_str();
    if (!GetOpenFileNameA(&scOpenDlg_)) {
        return std::nullopt;
    }
    return std::string(fileName_);
}

void Win32MainForm::ShowApplicationError(const std::string& text) {
    ShowModalBox(kApplicationTitle, text);
}

void Win32MainForm::Terminate() {
    terminated_ = true;
    PostQuitMessage(0);
}

}  // namespace ddns
