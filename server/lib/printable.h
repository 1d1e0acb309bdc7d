// The one escaper for text from a request that goes into an answer or a log line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ddns::server {

// Printable ASCII as it is, except the bytes of `special`; every other byte as \xHH. Cut at
// `limit` bytes of `text`, marked "...".
std::string Printable(std::string_view text, std::size_t limit = 200,
                      std::string_view special = "\\");

}  // namespace ddns::server
