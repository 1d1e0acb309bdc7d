// The Win32 window driven by messages, as a user's clicks and typing reach it.
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "settings/settings_names.h"
#include "ui/win32/win32_main_form.h"
#include "ui/win32/win32_platform.h"
#include "unit/form_parts.h"

namespace ddns::test {
namespace {

struct SeenBox {
    std::string title;
    std::string text;
};
SeenBox seen;

BOOL CALLBACK AnswerIfBox(HWND hwnd, LPARAM) {
    char cls[32] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    if (std::string(cls) != "#32770" || !IsWindowVisible(hwnd)) {
        return TRUE;
    }
    char title[256] = {}, text[1024] = {};
    GetWindowTextA(hwnd, title, sizeof title);
    GetDlgItemTextA(hwnd, 0xFFFF, text, sizeof text);
    seen = {title, text};
    PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
    return FALSE;
}

void CALLBACK LookForBox(HWND, UINT, UINT_PTR timer, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), AnswerIfBox, 0);
    if (!seen.title.empty())
        KillTimer(nullptr, timer);
}

// Runs `action`, answering the modal box it raises and noting its title and text.
SeenBox AnswerBox(const std::function<void()>& action) {
    seen = {};
    SetTimer(nullptr, 0, 50, LookForBox);
    action();
    return seen;
}

class Win32WindowTest : public ::testing::Test, protected FormParts {
protected:
    Win32ErrorBox errorBox;
    Win32MainForm view{GetModuleHandleA(nullptr), "DdnsWindowTest",
                       LoadIconA(nullptr, MAKEINTRESOURCEA(32512))};
    TmainForm form{config, store, autoStart, cycle, timer, errorBox, view};
    Win32MainForm::Attachment attached{view, form};

    void SetUp() override {
        StoreAccount();
        echo.body = "1.1.1.1";
        view.SetTrayActive(true);  // as the program does before the window is created
        view.Handle([&] { form.FormCreate(); });
    }
    void Click(int id) { SendMessageA(view.Control(id), BM_CLICK, 0, 0); }
    void Type(int id, const char* text) { SetWindowTextA(view.Control(id), text); }
    bool Checked(int id) {
        return SendMessageA(view.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    void Menu(int id) { SendMessageA(view.window(), WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

TEST_F(Win32WindowTest, TrayAndWindowTakeTurns) {
    EXPECT_TRUE(view.TrayActive());
    EXPECT_FALSE(IsWindowVisible(view.window()));
    Menu(idSettings1);
    EXPECT_TRUE(IsWindowVisible(view.window()));
    EXPECT_FALSE(view.TrayActive());
    SendMessageA(view.window(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(view.window())) << "closing only hides";
    EXPECT_TRUE(view.TrayActive());
    EXPECT_EQ(SendMessageA(view.window(), WM_QUERYENDSESSION, 0, 0), TRUE);
    Menu(idExit1);
    EXPECT_TRUE(view.Terminated());
    MSG quit;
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
    EXPECT_EQ(config.FPassword, "new");

    Type(idEdtHostname, "home");
    Click(idChkOverride);
    const int before = runner.runs;
    Click(idBtnSave);
    EXPECT_EQ(runner.runs, before + 1);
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
    EXPECT_EQ(config.CurrentPostMode(), PostMode::CustomParameters);
    EXPECT_EQ(hive.Get(kSettingsKey, names::rbCustomPost), nullptr);
}

TEST_F(Win32WindowTest, LayoutAndTabOrder) {
    RECT client;
    GetClientRect(view.window(), &client);
    EXPECT_EQ(client.right, 393);
    EXPECT_EQ(client.bottom, 342);
    struct Place {
        int id;
        RECT rect;
    };
    const Place places[] = {
        {idEdit1, {8, 24, 129, 45}},         {idButton1, {144, 118, 241, 143}},
        {idEdtHostname, {128, 54, 377, 75}}, {idBtnOpenScript, {354, 164, 377, 186}},
        {idButton2, {216, 8, 291, 33}},      {idBtnSave, {304, 8, 379, 33}}};
    for (const auto& p : places) {
        HWND control = view.Control(p.id);
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(std::tuple(r.left, r.top, r.right, r.bottom),
                  std::tuple(p.rect.left, p.rect.top, p.rect.right, p.rect.bottom))
            << p.id;
    }
    char caption[64];
    GetWindowTextA(view.window(), caption, sizeof caption);
    EXPECT_STREQ(caption, "Varkel.NET DDNS Client");
    const int general[] = {idEdit1, idEdit2, idCheckBox1, idComboBox1, idButton1, idChkStartWin};
    for (std::size_t i = 1; i < std::size(general); ++i) {
        HWND page = GetParent(view.Control(general[i]));
        EXPECT_EQ(GetNextDlgTabItem(page, view.Control(general[i - 1]), FALSE),
                  view.Control(general[i]))
            << general[i - 1];
    }
    EXPECT_EQ(GetMenuItemCount(view.menu()), 4);
}

}  // namespace
}  // namespace ddns::test
