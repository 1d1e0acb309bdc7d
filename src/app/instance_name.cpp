// The name of the registry of running copies, from the executable's path.
#include "app/instance_name.h"

#include <cstdint>
#include <cstdio>

namespace ddns {

std::string InstanceName(const std::string& instanceKey) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : instanceKey) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char text[32];
    std::snprintf(text, sizeof text, "varkel-ddns-%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace ddns
