// The answer to an account's request past one of its limits: 429, and when to try again.
#pragma once

#include <chrono>
#include <string>

#include "lib/service_types.h"

namespace ddns::server {

// "ERROR: too many WHAT for account '…'; try again in N s", with Retry-After, logged as limited.
ServiceResponse Throttled(const std::string& what, std::chrono::seconds wait, LogFacts log);

}  // namespace ddns::server
