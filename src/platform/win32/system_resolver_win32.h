// The system's resolver on Windows, for ldns: the DNS servers the network's settings give.
#pragma once

#include "platform/ldns/zone_servers_ldns.h"

namespace ddns {

ldns_struct_resolver* Win32SystemResolver();

}  // namespace ddns
