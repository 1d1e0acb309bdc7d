// The service's endpoints, one protocol a file, each answering its failures in its own words.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/service_core.h"
#include "lib/service_types.h"

namespace ddns::server {

class Metrics;

// "/c/": the caller's address as plain text without a line break; 429 past the per-source limit,
// not logged line by line.
ServiceResponse Echo(ServiceCore& core, const ServiceRequest& request);

// "/u/": the desktop client's update, a form posted with digest login.
ServiceResponse DigestUpdate(ServiceCore& core, const ServiceRequest& request);

// "/nic/update": the update protocol of routers and common dynamic DNS clients, Basic login.
ServiceResponse RouterUpdate(ServiceCore& core, const ServiceRequest& request);

// "/present", "/cleanup": the ACME DNS-01 challenge as lego's `httpreq` speaks it, the TXT
// record {"value": …} at {"fqdn": "_acme-challenge.<host>."}, for the caller's own hosts.
ServiceResponse AcmeChallenge(ServiceCore& core, const ServiceRequest& request, bool present);

// "/health": 200 when every check passes, else 503 with the problems. A check gives its
// problem, or nothing when all is well.
using HealthCheck = std::function<std::optional<std::string>()>;
ServiceResponse Health(const std::vector<HealthCheck>& checks);

// "/metrics": the figures in the Prometheus text format.
ServiceResponse MetricsPage(const Metrics& metrics);

}  // namespace ddns::server
