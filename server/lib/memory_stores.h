// The stores of one instance alone, in its memory.
#pragma once

#include "lib/service_types.h"
#include "lib/shared_state.h"

namespace ddns::server {

SharedStores MemoryStores(const ServiceSettings& settings, ClockSource clock = Clock::now);

}  // namespace ddns::server
