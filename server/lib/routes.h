// The service's table of routes: which endpoint answers which method and path, and where.
#pragma once

#include <vector>

#include "lib/endpoints.h"
#include "lib/http_front.h"

namespace ddns::server {

// The echo on both ports; the updates and the ACME challenge on HTTPS only.
std::vector<Route> ServiceRoutes(ServiceCore& core);

// "/health" and "/metrics", on the operators' address only.
std::vector<Route> OperatorRoutes(const Metrics& metrics, std::vector<HealthCheck> checks);

}  // namespace ddns::server
