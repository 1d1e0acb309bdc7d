// "/c/": the address echo.
#include "lib/endpoints.h"

namespace ddns::server {

ServiceResponse Echo(const ServiceCore& core, const ServiceRequest& request) {
    ServiceResponse response = TextAnswer(200, core.Client(request), {});
    response.headers.emplace_back("Cache-Control", "no-store");
    response.log.client = response.body;
    response.log.result = "echo";
    return response;
}

}  // namespace ddns::server
