// Addresses as callers give them in a form or a query.
#pragma once

#include <string>

#include "lib/record_updater.h"

namespace ddns::server {

// A script's output ends in a line break, on Windows with blanks before it: without them.
std::string WithoutTrailingBreak(std::string text);

// Gives `text` to its family; false when it is no address or its family has one already.
bool AddAddress(const std::string& text, HostAddresses& addresses);

}  // namespace ddns::server
