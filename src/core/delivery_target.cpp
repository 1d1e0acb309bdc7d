// What an update is sent for, as a digest kept beside the delivered address.
#include "core/delivery_target.h"

#include <cstdint>
#include <cstdio>

namespace ddns {

std::string DeliveryTarget(const ClientConfig& config) {
    const PostMode mode = config.CurrentPostMode();
    std::string text = config.FUsername;
    text += '\n';
    text += std::to_string(static_cast<int>(mode));
    text += '\n';
    if (mode == PostMode::SpecificHostname) {
        text += config.edtHostname;
    } else if (mode == PostMode::CustomParameters) {
        text += config.edtCustomCommand;
    }
    text += config.ipv6 ? "\n6" : "\n4";
    // FNV-1a, so the stored value stays short whatever the custom parameters hold; it tells
    // nothing that the store does not hold already.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

}  // namespace ddns
