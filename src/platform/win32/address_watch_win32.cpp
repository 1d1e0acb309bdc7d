// Tells of a new address on an interface, from Windows' notifications.
#include "platform/win32/address_watch_win32.h"

#include <iphlpapi.h>
#include <netioapi.h>

namespace ddns {
namespace {

// Registers for address changes of both IP families, filters them in the callback and posts a
// window message for each address that passes. The system holds a pointer to target_ from
// registration until cancellation returns, so the object must stay alive and in place that long.
bool ReachesBeyond(const SOCKADDR_INET& address) {
    if (address.si_family == AF_INET) {
        return (address.Ipv4.sin_addr.s_addr & 0xff) != 127 &&
               (address.Ipv4.sin_addr.s_addr & 0xffff) != 0xfea9;  // 169.254/16, stored low first
    }
    const unsigned char* bytes = address.Ipv6.sin6_addr.s6_addr;
    // fe80::/10 fixes ten bits, so the second byte is masked: fe80 to febf match, as 0xbf & 0xc0
    // is 0x80.
    const bool linkLocal = bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
    bool loopback = bytes[15] == 1;
    for (int i = 0; i < 15; ++i) {
        loopback = loopback && bytes[i] == 0;
    }
    return !linkLocal && !loopback;
}

void CALLBACK OnAddressChange(PVOID context, PMIB_UNICASTIPADDRESS_ROW row,
                              MIB_NOTIFICATION_TYPE type) {
    const auto* target = static_cast<const Win32AddressWatch::Target*>(context);
    if (type == MibAddInstance && row && ReachesBeyond(row->Address)) {
        PostMessageA(target->window, target->message, 0, 0);
    }
}

}  // namespace

Win32AddressWatch::Win32AddressWatch(HWND target, UINT message) : target_{target, message} {
    if (NotifyUnicastIpAddressChange(AF_UNSPEC, OnAddressChange, &target_, FALSE, &handle_) !=
        NO_ERROR) {
        handle_ = nullptr;
    }
}

Win32AddressWatch::~Win32AddressWatch() {
    if (handle_) {
        CancelMibChangeNotify2(handle_);  // waits for a callback that runs
    }
}

}  // namespace ddns
