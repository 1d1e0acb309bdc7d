// The system's resolver on Linux, for ldns: the servers /etc/resolv.conf names.
#pragma once

#include "platform/ldns/zone_servers_ldns.h"

namespace ddns {

ldns_struct_resolver* PosixSystemResolver();

}  // namespace ddns
