// The machine's IPv6 addresses and their flags, from GetAdaptersAddresses.
#include "platform/win32/interface_addresses_win32.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <cstring>

namespace ddns {

// Lists the IPv6 unicast addresses of all adapters the system reports, with no filter by adapter
// or scope; the flags set on each entry leave that choice to the caller. A failed query gives an
// empty list.
std::vector<InterfaceAddress> Win32InterfaceAddresses::Ipv6Addresses() {
    std::vector<InterfaceAddress> found;
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                             GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
    // The list may grow between the call that sizes it and the one that fills it.
    std::vector<unsigned char> buffer(16 * 1024);
    ULONG size = static_cast<ULONG>(buffer.size());
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // When the buffer is too small, the call writes the needed size into `size`: if 16384 bytes do
    // not do and 20000 are asked for, the next round resizes to 20000. Three attempts bound the
    // loop should the list keep growing.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result =
            GetAdaptersAddresses(AF_INET6, kFlags, nullptr,
                                 reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) {
        return found;
    }
    // The entries and the addresses they point to lie inside `buffer`, so everything kept is
    // copied out before it goes.
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const SOCKADDR* address = unicast->Address.lpSockaddr;
            if (!address || address->sa_family != AF_INET6) {
                continue;
            }
            InterfaceAddress out;
            // The bytes stay in network order, as the socket address holds them.
            std::memcpy(out.bytes.data(),
                        reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr,
                        out.bytes.size());
            out.temporary = unicast->SuffixOrigin == IpSuffixOriginRandom;
            out.deprecated = unicast->DadState == IpDadStateDeprecated;
            out.tentative = unicast->DadState == IpDadStateTentative;
            // An address the system calls invalid is reported as a duplicate too.
            out.duplicate =
                unicast->DadState == IpDadStateDuplicate || unicast->DadState == IpDadStateInvalid;
            out.preferredSeconds = unicast->PreferredLifetime;
            found.push_back(out);
        }
    }
    return found;
}

}  // namespace ddns
