// Any bytes, whole or split at any point, with or without a close: no crash, no hang, and the
// same outcome both ways.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/http_response_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = data[0] % (bytes.size() + 1);
    ddns::HttpResponseParser whole, pieces;
    whole.Feed(bytes);
    pieces.Feed(bytes.substr(0, split));
    pieces.Feed(bytes.substr(split));
    if (data[0] & 0x80) {
        whole.Finish();
        pieces.Finish();
    }
    if (whole.state() != pieces.state() ||
        (whole.state() == ddns::HttpResponseParser::State::Done &&
         whole.response().body != pieces.response().body)) {
        std::abort();
    }
    return 0;
}
