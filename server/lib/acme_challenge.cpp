// "/present", "/cleanup": the ACME DNS-01 challenge as lego's `httpreq` speaks it, a JSON body
// {"fqdn": "_acme-challenge.<host>.", "value": "…"} with Basic login, answered "OK" or with an
// "ERROR: …" line and a status that says what went wrong.
#include <algorithm>
#include <chrono>

#include "lib/endpoints.h"
#include "lib/host_name.h"
#include "lib/json_fields.h"
#include "lib/printable.h"
#include "lib/throttled.h"

namespace ddns::server {
namespace {

// Text a TXT record can hold as one string, as ACME's values are (base64url).
bool IsChallengeValue(const std::string& value) {
    // A TXT character-string carries its length in one byte, so 255 characters pass and 256 do
    // not. An empty value is refused too, which is how a missing "value" field ends in the 400
    // answer.
    return !value.empty() && value.size() <= 255 &&
           std::all_of(value.begin(), value.end(), [](char c) {
               // Bytes from 0x80 up fail whether char is signed (they are negative, so not above
               // the blank) or unsigned (they are beyond 0x7F). Quote, backslash and semicolon
               // have a meaning of their own in zone-file text.
               return c > ' ' && c < 0x7F && c != '"' && c != '\\' && c != ';';
           });
}

ServiceResponse Unauthorized(const ServiceCore& core, const Login& login, LogFacts log) {
    const bool missing = login.verdict == Login::Verdict::Missing;
    log.result = missing ? "login required" : "bad login";
    ServiceResponse refusal =
        TextAnswer(401,
                   missing ? "ERROR: login required\n"
                           : "ERROR: bad login for account '" + Printable(login.user, 64) + "'\n",
                   std::move(log));
    // A 401 has to name the login scheme it wants; the charset tells the client to send name and
    // password as UTF-8.
    refusal.headers.emplace_back(
        "WWW-Authenticate", "Basic realm=\"" + core.settings().realm + "\", charset=\"UTF-8\"");
    return refusal;
}

}  // namespace

// login, limits, the challenge, the change, the answer
ServiceResponse AcmeChallenge(ServiceCore& core, const ServiceRequest& request, bool present) {
    return core.Guarded(
        request,
        [&](LogFacts& log) {
            const Login login = core.logins().Basic(request, SourceOf(log.client));
            if (login.verdict != Login::Verdict::Missing)
                log.account = login.user;
            // Taken before the general refusal, which would answer 401 and lose the wait.
            if (login.verdict == Login::Verdict::Blocked)
                return Throttled("failed logins", login.wait, log);
            if (login.verdict != Login::Verdict::Good)
                return Unauthorized(core, login, log);
            // Counted only after a good login, so failed ones use up none of the account's
            // updates. The body is read afterwards, so a malformed challenge counts as well.
            if (auto wait = core.TakeUpdate(login.user))
                return Throttled("updates", *wait, log);
            constexpr std::string_view kPrefix = "_acme-challenge.";
            const auto fields = ParseStringFields(request.body);
            // A body that does not parse and a field that is absent both give an empty text, so
            // one check below refuses either.
            const auto field = [&](const char* key) {
                return fields && fields->contains(key) ? fields->at(key) : std::string{};
            };
            const std::string name = CanonicalHostName(field("fqdn"));
            const std::string value = field("value");
            // "_acme-challenge.home.example.org" gives "home.example.org"; a name without the
            // prefix leaves the host empty.
            const std::string host = name.starts_with(kPrefix) ? name.substr(kPrefix.size()) : "";
            log.hosts = name;
            if (!IsFullyQualifiedHostName(host) || !IsChallengeValue(value)) {
                log.result = "malformed challenge";
                return TextAnswer(400,
                                  "ERROR: expected {\"fqdn\": \"_acme-challenge.<host>.\", "
                                  "\"value\": \"<text>\"}\n",
                                  log);
            }
            // Ownership is checked on the bare host, as accounts list hosts; the record changed
            // below is `name`, prefix included.
            if (!login.account->Owns(host)) {
                log.result = "not the account's host";
                return TextAnswer(403,
                                  "ERROR: '" + host + "' is not a host of account '" +
                                      Printable(login.account->name, 64) + "'\n",
                                  log);
            }
            return core.Applied(request, {name}, [&] {
                const UpdateOutcome outcome = core.records().ChangeTxt(name, value, present);
                if (outcome.kind == UpdateOutcome::Kind::Failed) {
                    log.result = "failed: " + outcome.detail;
                    return TextAnswer(503, "ERROR: " + outcome.detail + "; try again later\n", log);
                }
                // No change is a success too: a repeated request still gets "OK", and only the log
                // tells the difference.
                log.result = std::string(present ? "challenge set" : "challenge removed") +
                             (outcome.kind == UpdateOutcome::Kind::Unchanged ? " (no change)" : "");
                return TextAnswer(200, "OK\n", log);
            });
        },
        [](const std::string& why, LogFacts log) {
            return TextAnswer(503, "ERROR: " + why + "; try again later\n", std::move(log));
        });
}

}  // namespace ddns::server
