// The answer to an account's request past one of its limits: 429, and when to try again.
#include "lib/throttled.h"

#include "lib/printable.h"

namespace ddns::server {

ServiceResponse Throttled(const std::string& what, std::chrono::seconds wait, LogFacts log) {
    log.result = what + " limited";
    ServiceResponse refusal =
        TextAnswer(429,
                   "ERROR: too many " + what + " for account '" + Printable(log.account, 64) +
                       "'; try again in " + std::to_string(wait.count()) + " s\n",
                   log);
    refusal.headers.emplace_back("Retry-After", std::to_string(wait.count()));
    return refusal;
}

}  // namespace ddns::server
