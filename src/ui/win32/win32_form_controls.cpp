// The window's controls, built from the one layout table, and the way the Tab key moves
// between them.
#include "ui/win32/win32_main_form.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

namespace ddns {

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
        case ControlKind::StatusLine:
            return {"STATIC", SS_LEFT | SS_NOPREFIX, 0};  // wraps at its right edge
    }
    return {"STATIC", 0, 0};
}

// A click presses the folder button but leaves the keyboard focus where it was.
LRESULT CALLBACK KeepsNoFocus(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR) {
    if (msg == WM_SETFOCUS) {
        const HWND previous = reinterpret_cast<HWND>(wParam);
        SetFocus(previous && IsWindow(previous) ? previous : GetAncestor(hwnd, GA_ROOT));
        return 0;
    }
    if (msg == WM_NCDESTROY)
        RemoveWindowSubclass(hwnd, KeepsNoFocus, 0);
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// A drop-down list's height is that of the box with its list dropped.
constexpr int kDroppedListHeight = 120;

}  // namespace

HWND Win32MainForm::Add(HWND parent, const char* cls, const char* text, DWORD style, int id, int x,
                        int y, int w, int h, DWORD exStyle) {
    HWND hwnd = CreateWindowExA(
        exStyle, cls, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, x, y, w, h, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return hwnd;
}

void Win32MainForm::Build() {
    HWND tabs = Add(hwnd(), WC_TABCONTROLA, "", WS_CLIPSIBLINGS | WS_TABSTOP, idPageControl1, 0, 0,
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
        page = CreateWindowExA(WS_EX_CONTROLPARENT, kPaneClass, "", WS_CHILD, display.left,
                               display.top, display.right - display.left,
                               display.bottom - display.top, hwnd(), nullptr, instance_, nullptr);
        SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    HWND panel = CreateWindowExA(
        WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME, kPaneClass, "", WS_CHILD | WS_VISIBLE, 0,
        kPageControlHeight, kFormWidth, kFormHeight - kPageControlHeight, hwnd(),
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
    SetWindowSubclass(Control(idBtnOpenScript), KeepsNoFocus, 0, 0);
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
    if (HWND direct = GetDlgItem(hwnd(), id)) {
        return direct;
    }
    for (HWND page : pages_) {
        if (HWND found = GetDlgItem(page, id))
            return found;
    }
    return GetDlgItem(GetDlgItem(hwnd(), idPanel1), id);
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

// Tab follows the layout table, not the windows' z-order, which serves painting: the pages lie
// above the page control and the host field above the caption that runs under it.
void Win32MainForm::MoveFocusAlongTab(bool backwards) {
    std::vector<HWND> stops{Control(idPageControl1)};
    for (const ControlLayout& c : kFormLayout) {
        if (c.tabOrder)
            stops.push_back(Control(c.id));
    }
    // A radio button is a stop while it is checked, as the system keeps its WS_TABSTOP.
    auto isStop = [](HWND control) {
        return (GetWindowLongA(control, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(control) &&
               IsWindowEnabled(control);
    };
    const HWND focus = GetFocus();
    const auto at = std::find(stops.begin(), stops.end(), focus);
    const std::size_t count = stops.size();
    std::size_t index = at == stops.end() ? (backwards ? 0 : count - 1)
                                          : static_cast<std::size_t>(at - stops.begin());
    for (std::size_t step = 0; step < count; ++step) {
        index = (index + (backwards ? count - 1 : 1)) % count;
        HWND next = stops[index];
        if (isStop(next)) {
            if (SendMessageA(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
                SendMessageA(next, EM_SETSEL, 0, -1);
            SetFocus(next);
            return;
        }
    }
}

bool Win32MainForm::PreTranslate(MSG& msg) {
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB &&
        (msg.hwnd == hwnd() || IsChild(hwnd(), msg.hwnd)) &&
        !(SendMessageA(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg)) &
          DLGC_WANTTAB)) {
        MoveFocusAlongTab(GetKeyState(VK_SHIFT) < 0);
        return true;
    }
    return IsDialogMessageA(hwnd(), &msg) != FALSE;
}

}  // namespace ddns
