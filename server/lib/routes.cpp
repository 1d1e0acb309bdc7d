// The service's table of routes: which endpoint answers which method and path, and where.
#include "lib/routes.h"

namespace ddns::server {

// The handlers hold `core` by reference, so it must outlive the routes and whatever they are
// copied into. "/present" and "/cleanup" share one endpoint and differ only in the flag it gets.
std::vector<Route> ServiceRoutes(ServiceCore& core) {
    return {
        {"GET", "/c/", Listener::Public, [&core](const auto& r) { return Echo(core, r); }},
        {"POST", "/u/", Listener::Secure, [&core](const auto& r) { return DigestUpdate(core, r); }},
        {"GET", "/nic/update", Listener::Secure,
         [&core](const auto& r) { return RouterUpdate(core, r); }},
        {"POST", "/present", Listener::Secure,
         [&core](const auto& r) { return AcmeChallenge(core, r, true); }},
        {"POST", "/cleanup", Listener::Secure,
         [&core](const auto& r) { return AcmeChallenge(core, r, false); }},
    };
}

std::vector<Route> OperatorRoutes(const Metrics& metrics, std::vector<HealthCheck> checks) {
    // `checks` moves into the health handler, which owns it from then on; `metrics` is held by
    // reference and must outlive the routes.
    return {
        {"GET", "/health", Listener::Operator,
         [checks = std::move(checks)](const auto&) { return Health(checks); }},
        {"GET", "/metrics", Listener::Operator,
         [&metrics](const auto&) { return MetricsPage(metrics); }},
    };
}

}  // namespace ddns::server
