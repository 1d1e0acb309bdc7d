// Tells of a new address on an interface, from Windows' notifications.
#pragma once

#include "platform/win32/windows_api.h"

namespace ddns {

// Hears the system's address events and posts `message` to `target` when an interface gains
// an address that can reach beyond the machine (not loopback, not link-local). The system
// calls back on a thread of its own; the message hands the news to the window's thread.
class Win32AddressWatch {
public:
    Win32AddressWatch(HWND target, UINT message);
    ~Win32AddressWatch();
    Win32AddressWatch(const Win32AddressWatch&) = delete;
    Win32AddressWatch& operator=(const Win32AddressWatch&) = delete;

    // Where the news goes; the system's callback gets only this.
    struct Target {
        HWND window;
        UINT message;
    };

private:
    Target target_;
    HANDLE handle_ = nullptr;
};

}  // namespace ddns
