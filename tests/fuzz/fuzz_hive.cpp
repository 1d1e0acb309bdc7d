// Any text: parsing never crashes, and what parses survives writing and reading back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/hive_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto hive = ddns::ParseHive(text, error);
    if (!hive) {
        return 0;
    }
    const auto again = ddns::ParseHive(ddns::SerializeHive(*hive), error);
    if (!again || !(*again == *hive)) {
        std::abort();
    }
    return 0;
}
