// What an update is sent for, as a digest kept beside the delivered address.
#pragma once

#include <string>

#include "settings/client_config.h"

namespace ddns {

// What an update is sent for, as far as the service's record depends on it: the user name, the
// post mode, the host or the custom parameters that mode sends, and whether IPv6 goes along.
// A digest of them (never the password), kept beside `lastIP` as `lastTarget`, so that an
// address is known to be delivered only for the target it was delivered for.
std::string DeliveryTarget(const ClientConfig& config);

}  // namespace ddns
