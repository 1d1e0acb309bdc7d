// "/c/": the address echo.
#include "lib/endpoints.h"

namespace ddns::server {

// Asks TakeEcho, keyed by the SourceOf the client address, before answering: a returned wait means
// 429, with the same seconds in the body and in Retry-After, and no wait means 200 with the
// address as the body.
ServiceResponse Echo(ServiceCore& core, const ServiceRequest& request) {
    const std::string client = core.Client(request);
    if (const auto wait = core.TakeEcho(SourceOf(client))) {
        LogFacts log;
        log.client = client;
        log.result = "echo limited";
        ServiceResponse refusal = TextAnswer(
            429, "too many requests; try again in " + std::to_string(wait->count()) + " s\n", log);
        refusal.headers.emplace_back("Retry-After", std::to_string(wait->count()));
        // A quiet answer gets no line from the HTTP front's request log, though its metrics still
        // count it.
        refusal.quiet = true;
        return refusal;
    }
    ServiceResponse response = TextAnswer(200, client, {});
    // The body differs by caller, so a cached copy could tell one client another's address.
    response.headers.emplace_back("Cache-Control", "no-store");
    response.log.client = response.body;
    response.log.result = "echo";
    return response;
}

}  // namespace ddns::server
