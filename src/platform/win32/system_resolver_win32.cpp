// The system's resolver on Windows, for ldns: the DNS servers the network's settings give.
#include "platform/win32/system_resolver_win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, which ldns's need.
#include <iphlpapi.h>
#include <ldns/ldns.h>

#include <vector>

namespace ddns {

ldns_struct_resolver* Win32SystemResolver() {
    // ldns opens its own sockets: Winsock is started once for them, for the program's life.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    ULONG size = 0;
    if (!started) {
        return nullptr;
    }
    if (GetNetworkParams(nullptr, &size) != ERROR_BUFFER_OVERFLOW) {
        return nullptr;
    }
    std::vector<unsigned char> buffer(size);
    auto* params = reinterpret_cast<FIXED_INFO*>(buffer.data());
    if (GetNetworkParams(params, &size) != NO_ERROR) {
        return nullptr;
    }
    ldns_resolver* resolver = ldns_resolver_new();
    if (!resolver) {
        return nullptr;
    }
    for (const IP_ADDR_STRING* server = &params->DnsServerList; server; server = server->Next) {
        ldns_rdf* address = ldns_rdf_new_frm_str(LDNS_RDF_TYPE_A, server->IpAddress.String);
        if (address) {
            ldns_resolver_push_nameserver(resolver, address);
            ldns_rdf_deep_free(address);
        }
    }
    if (ldns_resolver_nameserver_count(resolver) == 0) {
        ldns_resolver_deep_free(resolver);
        return nullptr;
    }
    return resolver;
}

}  // namespace ddns
