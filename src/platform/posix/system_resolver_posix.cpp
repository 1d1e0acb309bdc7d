// The system's resolver on Linux, for ldns: the servers /etc/resolv.conf names.
#include "platform/posix/system_resolver_posix.h"

#include <ldns/ldns.h>

namespace ddns {

ldns_struct_resolver* PosixSystemResolver() {
    ldns_resolver* resolver = nullptr;
    return ldns_resolver_new_frm_file(&resolver, nullptr) == LDNS_STATUS_OK ? resolver : nullptr;
}

}  // namespace ddns
