// The Win32 message pump, error box and timers.
#include "ui/win32/win32_platform.h"

#include <cstring>

namespace ddns {

void ShowModalBox(const std::string& title, const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), title.c_str(),
                MB_OK | MB_ICONHAND | MB_TASKMODAL | MB_SETFOREGROUND);
}

std::wstring Utf16(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, text.data(), length);
    text.resize(text.size() - 1);  // the terminating NUL, which c_str() gives anyway
    return text;
}

void Win32ErrorBox::ShowError(const std::string& message) {
    ShowModalBox("Error", message);
}

namespace {

// Ends the thread's open "Error" box as its OK button ends it.
BOOL CALLBACK EndErrorBox(HWND window, LPARAM) {
    char className[16] = {};
    char title[16] = {};
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, title, sizeof title);
    if (std::strcmp(className, "#32770") == 0 && std::strcmp(title, "Error") == 0) {
        PostMessageA(window, WM_COMMAND, IDOK, 0);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void Win32ErrorBox::CloseError() {
    EnumThreadWindows(GetCurrentThreadId(), EndErrorBox, 0);
}

void Win32MessagePump::ProcessMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            continue;  // recorded by Terminate; the main loop ends once control is back there
        }
        if (!form_.PreTranslate(msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

void Win32TickSource::Start(std::chrono::milliseconds period) {
    SetTimer(form_.window(), id_, static_cast<UINT>(period.count()), nullptr);
}

void Win32TickSource::Stop() {
    KillTimer(form_.window(), id_);
}

}  // namespace ddns
