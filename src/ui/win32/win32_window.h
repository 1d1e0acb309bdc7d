// Win32 window-class plumbing and the taskbar window that owns the settings window.
#pragma once

#include "platform/win32/windows_api.h"

namespace ddns {

// A window of a class of its own whose messages reach a C++ object: the object rides in
// GWLP_USERDATA from WM_NCCREATE on and leaves it before the window is destroyed, so the
// destruction's messages get the default handling, never a half-gone object's.
class Win32Window {
public:
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    HWND hwnd() const { return hwnd_; }

protected:
    Win32Window() = default;
    virtual ~Win32Window() { Destroy(); }

    // Registers `className` with the thunk as its window procedure.
    static void RegisterClass(HINSTANCE instance, const char* className, HICON icon,
                              bool background);
    void Create(HINSTANCE instance, const char* className, const char* title, DWORD style,
                DWORD exStyle, int width, int height, HWND owner);
    // Detaches the object, then destroys the window. A derived class calls it first in its
    // destructor, while the parts its handlers use still exist.
    void Destroy();

    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcA(hwnd_, msg, wParam, lParam);
    }

private:
    static LRESULT CALLBACK Thunk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
};

// The application's own window, which owns the settings window: the taskbar button is its own
// and shows the application title, and it is shown exactly while the settings window is.
// Activated from the taskbar it hands on to what it owns; a close request that reaches it (the
// taskbar's "Close", Task Manager's "End task") is a close request to the settings window,
// which refuses it and hides: it never destroys the window, so the program never loses them.
class ApplicationWindow : public Win32Window {
public:
    ApplicationWindow(HINSTANCE instance, HICON icon);
    void Own(HWND settings) { settings_ = settings; }

private:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    HWND settings_ = nullptr;
};

// The class of the panes that hold controls (the pages and the button bar): they hand their
// controls' notifications to the window.
inline constexpr const char* kPaneClass = "VarkelDdnsPage";
void RegisterPaneClass(HINSTANCE instance);

}  // namespace ddns
