// The name of the registry of running copies, from the executable's path.
#pragma once

#include <string>

namespace ddns {

// A name for the registry of running copies that may stand where a path may not: the key's
// FNV-1a hash in hex. Copies agree on it exactly when their instance keys are equal.
std::string InstanceName(const std::string& instanceKey);

}  // namespace ddns
