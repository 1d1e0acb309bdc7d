// "/health" and "/metrics": what operators and load balancers ask of the service, on a listen
// address of their own.
#include "lib/endpoints.h"
#include "lib/metrics.h"

namespace ddns::server {

ServiceResponse Health(const std::vector<HealthCheck>& checks) {
    std::string problems;
    for (const HealthCheck& check : checks) {
        if (auto problem = check())
            problems += *problem + "\n";
    }
    LogFacts log;
    log.result = problems.empty() ? "healthy" : "unhealthy";
    ServiceResponse response =
        TextAnswer(problems.empty() ? 200 : 503, problems.empty() ? "OK\n" : problems, log);
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

ServiceResponse MetricsPage(const Metrics& metrics) {
    ServiceResponse response = TextAnswer(200, metrics.Text(), {});
    response.headers = {{"Content-Type", "text/plain; version=0.0.4; charset=utf-8"},
                        {"Cache-Control", "no-store"}};
    response.log.result = "metrics";
    return response;
}

}  // namespace ddns::server
