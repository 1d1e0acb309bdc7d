// Whether bytes are text a database's text column can hold.
#pragma once

#include <string_view>

namespace ddns::server {

// Well-formed UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF) without a NUL: what
// PostgreSQL takes as text in a UTF-8 database.
bool IsUtf8Text(std::string_view bytes);

}  // namespace ddns::server
