// Drives the running Windows program from outside, as a user and the system do, and reads back
// what it shows: the tests' hands and eyes under Wine.
//
//   window_probe focus              the name of the control with the keyboard focus
//   window_probe keys KEY...        presses keys (tab, shift-tab, right, down, return, escape)
//                                   and prints the focus after each
//   window_probe close HOW WHICH    sends a close request (HOW: message = WM_CLOSE, command =
//                                   WM_SYSCOMMAND/SC_CLOSE) to WHICH: settings or owner
//   window_probe minimize           minimises the program from its taskbar window
//   window_probe state              "visible=V iconic=I active=A": the settings window shown,
//                                   the taskbar window minimised, the settings window active
//   window_probe where NAME         the screen point at the centre of a control: "X Y"
//   window_probe box                the title and text of the program's open box, if any
//   window_probe menu               exits 0 while the program's popup menu is open
//   window_probe status             the text of the status line, in UTF-8
//   window_probe resume             tells the program the machine woke from sleep
//   window_probe balloons           the title and text of each balloon tip on screen
// Exits 2 when the program's window is not there.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ui/form_layout.h"

namespace {

constexpr const char* kCaption = "Varkel.NET DDNS Client";

HWND Settings() {
    return FindWindowA(nullptr, kCaption);
}

GUITHREADINFO ThreadInfo(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info;
}

std::string NameOf(HWND settings, HWND control) {
    if (!control)
        return "none";
    if (control == settings)
        return "window";
    if (!IsChild(settings, control))
        return "elsewhere";
    const int id = GetDlgCtrlID(control);
    if (id == ddns::idPageControl1)
        return "PageControl1";
    for (const ddns::ControlLayout& c : ddns::kFormLayout) {
        if (c.id == id)
            return c.name;
    }
    return "unknown";
}

HWND ControlNamed(HWND settings, const std::string& name) {
    struct Search {
        std::string name;
        HWND settings;
        HWND found = nullptr;
    } search{name, settings};
    EnumChildWindows(
        settings,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (NameOf(s->settings, child) != s->name)
                return TRUE;
            s->found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A shown window of this class that the program's thread made: a box, a dialog, a menu.
HWND OpenWindowOfClass(HWND settings, const char* className) {
    struct Search {
        const char* className;
        HWND found = nullptr;
    } search{className};
    EnumThreadWindows(
        GetWindowThreadProcessId(settings, nullptr),
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            char cls[32] = {};
            GetClassNameA(hwnd, cls, sizeof cls);
            if (std::strcmp(cls, s->className) != 0 || !IsWindowVisible(hwnd))
                return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A balloon tip's title and text, read in the process that shows it (the tip keeps them there).
std::string BalloonText(HWND tip) {
    DWORD pid = 0;
    GetWindowThreadProcessId(tip, &pid);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process)
        return "";
    constexpr UINT kChars = 256;
    struct Remote {
        TTGETTITLE get;
        TOOLINFOW tool;
        wchar_t title[kChars];
        wchar_t text[kChars];
    };
    auto* remote = static_cast<Remote*>(
        VirtualAllocEx(process, nullptr, sizeof(Remote), MEM_COMMIT, PAGE_READWRITE));
    Remote local{};
    if (remote) {
        local.get.dwSize = sizeof local.get;
        local.get.cch = kChars;
        local.get.pszTitle = remote->title;
        local.tool.cbSize = sizeof local.tool;
        local.tool.lpszText = remote->text;
        WriteProcessMemory(process, remote, &local, sizeof local, nullptr);
        SendMessageW(tip, TTM_GETTITLE, 0, reinterpret_cast<LPARAM>(&remote->get));
        if (SendMessageW(tip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&remote->tool))) {
            SendMessageW(tip, TTM_GETTEXTW, kChars, reinterpret_cast<LPARAM>(&remote->tool));
        }
        ReadProcessMemory(process, remote, &local, sizeof local, nullptr);
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    local.title[kChars - 1] = local.text[kChars - 1] = L'\0';
    char title[768] = {}, text[768] = {};
    WideCharToMultiByte(CP_UTF8, 0, local.title, -1, title, sizeof title, nullptr, nullptr);
    WideCharToMultiByte(CP_UTF8, 0, local.text, -1, text, sizeof text, nullptr, nullptr);
    return std::string(title) + ": " + text;
}

std::string BoxText(HWND box) {
    char title[256] = {}, text[1024] = {};
    GetWindowTextA(box, title, sizeof title);
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    return std::string(title) + ": " + text;
}

void Press(WORD key, bool shift) {
    INPUT inputs[4] = {};
    int count = 0;
    auto add = [&](WORD vk, bool up) {
        inputs[count].type = INPUT_KEYBOARD;
        inputs[count].ki.wVk = vk;
        inputs[count].ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        ++count;
    };
    if (shift)
        add(VK_SHIFT, false);
    add(key, false);
    add(key, true);
    if (shift)
        add(VK_SHIFT, true);
    SendInput(static_cast<UINT>(count), inputs, sizeof inputs[0]);
    Sleep(200);
}

bool Key(const char* name) {
    struct Named {
        const char* name;
        WORD key;
        bool shift;
    };
    static constexpr Named kKeys[] = {{"tab", VK_TAB, false},       {"shift-tab", VK_TAB, true},
                                      {"right", VK_RIGHT, false},   {"down", VK_DOWN, false},
                                      {"return", VK_RETURN, false}, {"escape", VK_ESCAPE, false}};
    for (const Named& k : kKeys) {
        if (std::strcmp(k.name, name) == 0) {
            Press(k.key, k.shift);
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const HWND settings = Settings();
    if (!settings || argc < 2) {
        std::fprintf(stderr, "no program window\n");
        return 2;
    }
    const HWND owner = GetWindow(settings, GW_OWNER);
    const std::string command = argv[1];
    if (command == "focus") {
        std::printf("%s\n", NameOf(settings, ThreadInfo(settings).hwndFocus).c_str());
    } else if (command == "keys") {
        for (int i = 2; i < argc; ++i) {
            if (!Key(argv[i]))
                return 1;
            std::printf("%s%s", i > 2 ? " " : "",
                        NameOf(settings, ThreadInfo(settings).hwndFocus).c_str());
        }
        std::printf("\n");
    } else if (command == "close" && argc == 4) {
        const HWND target = std::strcmp(argv[3], "owner") == 0 ? owner : settings;
        if (std::strcmp(argv[2], "message") == 0)
            PostMessageA(target, WM_CLOSE, 0, 0);
        else
            PostMessageA(target, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (command == "minimize") {
        PostMessageA(owner, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (command == "state") {
        const GUITHREADINFO info = ThreadInfo(settings);
        std::printf("visible=%d iconic=%d active=%d focus=%s\n", IsWindowVisible(settings) ? 1 : 0,
                    owner && IsIconic(owner) ? 1 : 0, info.hwndActive == settings ? 1 : 0,
                    NameOf(settings, info.hwndFocus).c_str());
    } else if (command == "box") {
        const HWND box = OpenWindowOfClass(settings, "#32770");
        std::printf("%s\n", box ? BoxText(box).c_str() : "");
    } else if (command == "menu") {
        return OpenWindowOfClass(settings, "#32768") ? 0 : 1;
    } else if (command == "status") {
        wchar_t wide[512] = {};
        GetWindowTextW(ControlNamed(settings, "lblStatus"), wide, 512);
        char text[1536] = {};
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
        std::printf("%s\n", text);
    } else if (command == "balloons") {
        // Balloon tips shown on the desktop: the icon's notifications.
        EnumWindows(
            [](HWND hwnd, LPARAM) -> BOOL {
                char cls[32] = {};
                GetClassNameA(hwnd, cls, sizeof cls);
                if (std::strcmp(cls, "tooltips_class32") == 0 && IsWindowVisible(hwnd) &&
                    (GetWindowLongA(hwnd, GWL_STYLE) & TTS_BALLOON)) {
                    std::printf("balloon: %s\n", BalloonText(hwnd).c_str());
                }
                return TRUE;
            },
            0);
    } else if (command == "resume") {
        PostMessageA(settings, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    } else if (command == "where" && argc == 3) {
        HWND control = ControlNamed(settings, argv[2]);
        if (!control)
            return 1;
        RECT r;
        GetWindowRect(control, &r);
        std::printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    } else {
        return 1;
    }
    return 0;
}
