// Any text decodes without failing, to at most three bytes per four characters.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/legacy_base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (ddns::DecodeLegacyBase64(text).size() > size / 4 * 3 + 2) {
        std::abort();
    }
    return 0;
}
