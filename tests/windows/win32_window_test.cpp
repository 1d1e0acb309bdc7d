// The Win32 window driven by messages, as a user's clicks and typing reach it.
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <vector>

#include <cstdio>

#include "settings/settings_names.h"
#include "ui/win32/win32_main_form.h"
#include "ui/win32/win32_platform.h"
#include "unit/form_parts.h"

namespace ddns::test {
namespace {

// Caption and message copied from an answered box. An empty title means no box has been answered
// yet, and LookForBox keeps polling while that holds.
struct SeenBox {
    std::string title;
    std::string text;
};
// Shared by AnswerBox and the two callbacks, which have no captures to carry a result. The timer
// callback runs on the thread that set the timer, so no lock is needed.
SeenBox seen;

BOOL CALLBACK AnswerIfBox(HWND hwnd, LPARAM) {
    char cls[32] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    // Message boxes are windows of the system dialog class #32770. Returning TRUE moves the
    // enumeration on to the next window, FALSE ends it.
    if (std::string(cls) != "#32770" || !IsWindowVisible(hwnd)) {
        return TRUE;
    }
    char title[256] = {}, text[1024] = {};
    GetWindowTextA(hwnd, title, sizeof title);
    // A standard message box keeps its message in a static control with the id 0xFFFF.
    GetDlgItemTextA(hwnd, 0xFFFF, text, sizeof text);
    seen = {title, text};
    // Posted rather than sent, so this callback returns first and the box's own loop then closes
    // it as if OK were pressed.
    PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
    return FALSE;
}

// While a box is open its modal loop dispatches the timer message, so this runs even though the
// code that raised the box is still blocked.
void CALLBACK LookForBox(HWND, UINT, UINT_PTR timer, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), AnswerIfBox, 0);
    if (!seen.title.empty())
        KillTimer(nullptr, timer);
}

// Runs `action`, answering the modal box it raises and noting its title and text.
SeenBox AnswerBox(const std::function<void()>& action) {
    // Cleared first, or the title from an earlier box would stop the timer at its first tick.
    seen = {};
    // The timer must be running before the action, which does not return until its box is closed.
    // With no window given, the system picks the timer id and passes it to LookForBox, which needs
    // it for KillTimer.
    SetTimer(nullptr, 0, 50, LookForBox);
    action();
    return seen;
}

class Win32WindowTest : public ::testing::Test, protected FormParts {
protected:
    // Members are built in the order declared: the form takes errorBox and view, and the
    // attachment takes view and form. Destruction runs in reverse, so the attachment goes first,
    // while both its ends still exist.
    Win32ErrorBox errorBox;
    Win32MainForm view{GetModuleHandleA(nullptr), "DdnsWindowTest",
                       LoadIconA(nullptr, MAKEINTRESOURCEA(32512)),
                       LoadIconA(nullptr, MAKEINTRESOURCEA(32515))};
    TmainForm form{config, store, autoStart, home, timer, errorBox, view};
    Win32MainForm::Attachment attached{view, form};

    void SetUp() override {
        StoreAccount();
        echo.body = "1.1.1.1";
        view.SetTrayActive(true);  // as the program does before the window is created
        view.Handle([&] { form.FormCreate(); });
    }
    // The click is sent, so its handlers have finished on return. A click that raises a modal box
    // therefore blocks here and has to go through AnswerBox.
    void Click(int id) { SendMessageA(view.Control(id), BM_CLICK, 0, 0); }
    void Type(int id, const char* text) { SetWindowTextA(view.Control(id), text); }
    bool Checked(int id) {
        return SendMessageA(view.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    // A menu choice arrives as WM_COMMAND with the item id in the low word, a zero high word and
    // no control handle.
    void Menu(int id) { SendMessageA(view.window(), WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

TEST_F(Win32WindowTest, TrayAndWindowTakeTurns) {
    EXPECT_TRUE(view.trayActive());
    EXPECT_FALSE(IsWindowVisible(view.window()));
    Menu(idSettings1);
    EXPECT_TRUE(IsWindowVisible(view.window()));
    EXPECT_FALSE(view.trayActive());
    SendMessageA(view.window(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(view.window())) << "closing only hides";
    EXPECT_TRUE(view.trayActive());
    EXPECT_EQ(SendMessageA(view.window(), WM_QUERYENDSESSION, 0, 0), TRUE);
    Menu(idExit1);
    EXPECT_TRUE(view.terminated());
    MSG quit;
    // Taking WM_QUIT off the queue also keeps it from ending a message loop that a later test runs
    // on this thread.
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        << "the quit request is posted";
}

TEST_F(Win32WindowTest, SaveRefusalsRaiseTheirBoxes) {
    Menu(idSettings1);
    Type(idEdit2, "");
    SeenBox box = AnswerBox([&] { Click(idBtnSave); });
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.text, "User/Password cannot be empty");
    EXPECT_TRUE(IsWindowVisible(view.window()));

    Type(idEdit2, "new");
    Click(idRbDefaultHostname);
    box = AnswerBox([&] { Click(idBtnSave); });
    EXPECT_EQ(box.title, "Varkell.NET DDNS Client");
    EXPECT_EQ(box.text, "Hostname string empty.");
    // The password is already in config although this save was refused for its hostname.
    EXPECT_EQ(config.FPassword, "new");

    Type(idEdtHostname, "home");
    Click(idChkOverride);
    // Comparing with a count taken just before the save keeps earlier runs out of the result.
    const int before = runner.runs;
    Click(idBtnSave);
    EXPECT_EQ(runner.runs, before + 1);
    // The override lasts for one save: the box is unchecked again afterwards.
    EXPECT_FALSE(Checked(idChkOverride));
    EXPECT_FALSE(IsWindowVisible(view.window()));
    EXPECT_EQ(*hive.Get(kSettingsKey, names::edtHostname), Sz("home"));
}

TEST_F(Win32WindowTest, EnablingRulesAndCancel) {
    Menu(idSettings1);
    EXPECT_FALSE(IsWindowEnabled(view.Control(idEdtHostname)));
    Click(idRbCustomPost);
    EXPECT_TRUE(IsWindowEnabled(view.Control(idEdtCustomCommand)));
    EXPECT_TRUE(Checked(idRbCustomPost));
    EXPECT_FALSE(Checked(idRbDefault));
    Click(idRbCustomPost);
    EXPECT_TRUE(Checked(idRbCustomPost)) << "clicking the checked one changes nothing";
    Click(idChkCustomIPScript);
    EXPECT_TRUE(IsWindowEnabled(view.Control(idEdtCustomIpScript)));
    Click(idButton2);
    EXPECT_FALSE(IsWindowVisible(view.window()));
    // Cancel leaves the clicked mode in config, while the settings key still has no value for it.
    EXPECT_EQ(config.CurrentPostMode(), PostMode::CustomParameters);
    EXPECT_EQ(hive.Get(kSettingsKey, names::rbCustomPost), nullptr);
}

// The window is built from the layout table; the table's own figures are checked elsewhere.
TEST_F(Win32WindowTest, TheWindowMatchesTheLayoutTable) {
    RECT client;
    GetClientRect(view.window(), &client);
    EXPECT_EQ(client.right, kFormWidth);
    EXPECT_EQ(client.bottom, kFormHeight);
    char caption[128];
    GetWindowTextA(view.window(), caption, sizeof caption);
    EXPECT_STREQ(caption, "Varkel.NET DDNS Client");
    for (const ControlLayout& c : kFormLayout) {
        HWND control = view.Control(c.id);
        ASSERT_NE(control, nullptr) << c.name;
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, c.left) << c.name;
        EXPECT_EQ(r.top, c.top) << c.name;
        if (c.captionGrows) {
            EXPECT_GE(r.right - r.left, c.width) << c.name;
        } else {
            EXPECT_EQ(r.right - r.left, c.width) << c.name;
        }
        if (c.kind != ControlKind::ComboBox && c.id != idChkOverride) {  // dropped; wrapped
            EXPECT_EQ(r.bottom - r.top, c.height) << c.name;
        }
        if (*c.caption) {  // the others' text is their content
            GetWindowTextA(control, caption, sizeof caption);
            EXPECT_STREQ(caption, c.caption) << c.name;
        }
        // A radio button is a tab stop while it is checked, as the system keeps it.
        if (c.kind != ControlKind::RadioButton) {
            EXPECT_EQ((GetWindowLongA(control, GWL_STYLE) & WS_TABSTOP) != 0, c.tabOrder != 0)
                << c.name;
        }
    }
    // Settings, Update DNS now, History…, a separator, Exit.
    ASSERT_EQ(GetMenuItemCount(view.menu()), 5);
    wchar_t item[32] = {};
    GetMenuStringW(view.menu(), 2, item, 32, MF_BYPOSITION);
    EXPECT_STREQ(item, L"History\u2026");
}

// Tab as the message loop hands it to the window: along the form's order on the page shown and
// the button bar, past what is disabled and the radio buttons that are not checked.
TEST_F(Win32WindowTest, TabFollowsTheFormsOrderOnBothPages) {
    Menu(idSettings1);
    // Sends Tab `count` times and returns the names of the controls reached, separated by spaces.
    auto tabs = [&](int count, bool shift = false) {
        std::string names;
        for (int i = 0; i < count; ++i) {
            BYTE keys[256] = {};
            // The high bit marks a key as held down, so 0x80 turns the Tab into Shift+Tab.
            keys[VK_SHIFT] = shift ? 0x80 : 0;
            SetKeyboardState(keys);
            MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
            EXPECT_TRUE(view.PreTranslate(tab));
            const int id = GetDlgCtrlID(GetFocus());
            for (const ControlLayout& c : kFormLayout) {
                if (c.id == id)
                    names += std::string(names.empty() ? "" : " ") + c.name;
            }
            if (id == idPageControl1)
                names += std::string(names.empty() ? "" : " ") + "PageControl1";
        }
        // Releases the simulated Shift so that it does not affect later input on this thread.
        SetKeyboardState(std::array<BYTE, 256>{}.data());
        return names;
    };
    SetFocus(view.Control(idPageControl1));
    // Eight stops, then the ninth Tab returns to the page control, which proves the cycle closes.
    EXPECT_EQ(tabs(9),
              "Edit1 Edit2 CheckBox1 ComboBox1 Button1 chkStartWin Button2 btnSave "
              "PageControl1");
    // Unlike TabCtrl_SetCurSel, this sends the selection-change notifications a user's click
    // would.
    TabCtrl_SetCurFocus(view.Control(idPageControl1), 1);
    // These two clicks enable the hostname and script edits, which the expected order includes.
    Click(idRbDefaultHostname);
    Click(idChkCustomIPScript);
    SetFocus(view.Control(idPageControl1));
    EXPECT_EQ(tabs(9),
              "rbDefaultHostname edtHostname chkCustomIPScript edtCustomIpScript "
              "chkOverride chkIpv6 Button2 btnSave PageControl1");
    EXPECT_EQ(tabs(2, true), "btnSave Button2");
}

// A close request to the taskbar window, as its button's "Close" or Task Manager sends it,
// hides the settings window it owns and destroys nothing.
TEST_F(Win32WindowTest, ACloseRequestToTheTaskbarWindowOnlyHides) {
    Menu(idSettings1);
    HWND owner = GetWindow(view.window(), GW_OWNER);
    ASSERT_NE(owner, nullptr);
    for (auto [msg, wParam] : {std::pair<UINT, WPARAM>{WM_CLOSE, 0}, {WM_SYSCOMMAND, SC_CLOSE}}) {
        // The previous round hid the window, so it is shown again before the second kind of
        // request.
        Menu(idSettings1);
        SendMessageA(owner, msg, wParam, 0);
        MSG queued;
        // Messages queued by the request are dispatched before the checks, so a delayed effect
        // would show up in them.
        while (PeekMessageA(&queued, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&queued);
        EXPECT_TRUE(IsWindow(owner)) << msg;
        EXPECT_TRUE(IsWindow(view.window())) << msg;
        EXPECT_FALSE(IsWindowVisible(view.window())) << msg;
        EXPECT_TRUE(view.trayActive()) << msg;
        EXPECT_FALSE(view.terminated()) << msg;
    }
}

// A click presses the folder button but leaves the keyboard focus where it was.
TEST_F(Win32WindowTest, TheFolderButtonNeverTakesTheFocus) {
    Menu(idSettings1);
    TabCtrl_SetCurFocus(view.Control(idPageControl1), 1);
    // Enables the script edit, since a disabled window cannot take the focus.
    Click(idChkCustomIPScript);
    SetFocus(view.Control(idEdtCustomIpScript));
    // Giving the button the focus directly must end with the focus back in the edit.
    SetFocus(view.Control(idBtnOpenScript));
    EXPECT_EQ(GetFocus(), view.Control(idEdtCustomIpScript));
}

}  // namespace
}  // namespace ddns::test
