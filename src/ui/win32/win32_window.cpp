// Win32 window-class plumbing and the taskbar window that owns the settings window.
#include "ui/win32/win32_window.h"

#include "ui/main_form.h"

namespace ddns {

// Connects window procedures written in C style to C++ objects. A class is registered first;
// Create then passes the object along as the creation parameter, Thunk stores it with the window,
// and later messages go to the virtual OnMessage, which falls back to the default handling. The
// taskbar window takes this path, while the panes use a plain procedure with no object behind it.
void Win32Window::RegisterClass(HINSTANCE instance, const char* className, HICON icon,
                                bool background) {
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = Thunk;
    cls.hInstance = instance;
    cls.hIcon = icon;
    cls.hIconSm = icon;
    cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A system colour stands in for a brush as its index plus one; with a null brush the default
    // handling erases nothing.
    cls.hbrBackground = background ? reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1) : nullptr;
    cls.lpszClassName = className;
    RegisterClassExA(&cls);
}

void Win32Window::Create(HINSTANCE instance, const char* className, const char* title, DWORD style,
                         DWORD exStyle, int width, int height, HWND owner) {
    // The returned handle is not needed: Thunk sets hwnd_ during this call, so handlers that run
    // while the window is being created can already use it.
    CreateWindowExA(exStyle, className, title, style, CW_USEDEFAULT, CW_USEDEFAULT, width, height,
                    owner, nullptr, instance, this);
}

void Win32Window::Destroy() {
    // Makes a second call harmless, as when a derived destructor has called this before the base
    // destructor does.
    if (!hwnd_)
        return;
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
}

LRESULT CALLBACK Win32Window::Thunk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* self =
            static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Messages sent ahead of WM_NCCREATE, such as WM_GETMINMAXINFO, find no object yet and get the
    // default handling.
    return self ? self->OnMessage(msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
}

namespace {
constexpr const char* kApplicationClass = "VarkelDdnsApplication";
}

ApplicationWindow::ApplicationWindow(HINSTANCE instance, HICON icon) {
    RegisterClass(instance, kApplicationClass, icon, false);
    // Hardly an area of its own: only its taskbar button is ever seen.
    Create(instance, kApplicationClass, kApplicationTitle,
           WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 1, 1, nullptr);
}

LRESULT ApplicationWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) {
                // GetLastActivePopup returns the window itself when it owns no popup, hence the
                // second test.
                if (HWND owned = GetLastActivePopup(hwnd()); owned && owned != hwnd()) {
                    SetForegroundWindow(owned);
                    return 0;
                }
            }
            break;
        case WM_CLOSE:  // SC_CLOSE arrives here too, through the default handling
            if (settings_)
                PostMessageA(settings_, WM_CLOSE, 0, 0);
            // Returning here keeps the default handling from destroying this window, even while
            // settings_ is null.
            return 0;
        default:
            break;
    }
    return Win32Window::OnMessage(msg, wParam, lParam);
}

namespace {
LRESULT CALLBACK PaneProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND || msg == WM_NOTIFY) {
        // Sent rather than posted, so the parent's result returns to the control and WM_NOTIFY's
        // structure is still valid.
        return SendMessageA(GetParent(hwnd), msg, wParam, lParam);
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
}  // namespace

void RegisterPaneClass(HINSTANCE instance) {
    WNDCLASSEXA pane{};
    pane.cbSize = sizeof pane;
    pane.lpfnWndProc = PaneProc;
    pane.hInstance = instance;
    pane.hCursor = LoadCursor(nullptr, IDC_ARROW);
    pane.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    pane.lpszClassName = kPaneClass;
    RegisterClassExA(&pane);
}

}  // namespace ddns
