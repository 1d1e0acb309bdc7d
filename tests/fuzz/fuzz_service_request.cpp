// The update service's handling of a request from anyone: the bytes are split at NUL into the
// peer, X-Forwarded-For, Authorization, the body or query, and a list of trusted proxies.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/accounts.h"
#include "lib/digest.h"
#include "lib/endpoints.h"
#include "lib/json_fields.h"
#include "lib/memory_stores.h"
#include "lib/service_core.h"
#include "lib/tsig_key.h"

namespace {

using namespace ddns::server;

// Answers each DNS change as made, so the handlers run on past that step without a network.
struct NoDns : RecordUpdater {
    UpdateOutcome Apply(const std::string&, const HostAddresses&) override {
        return {UpdateOutcome::Kind::Changed, {}};
    }
    UpdateOutcome ChangeTxt(const std::string&, const std::string&, bool) override {
        return {UpdateOutcome::Kind::Changed, {}};
    }
};

// Built once and shared by later inputs; it is handed out as const, so no input can change the
// accounts for the next.
std::shared_ptr<const AccountTable> Accounts() {
    static const auto table = [] {
        auto t = std::make_shared<AccountTable>();
        // A verifier libsodium refuses at once, so Basic logins cost nothing here.
        t->Set(Account{"demo",
                       "ddns",
                       DigestHa1(DigestAlgorithm::Md5, "demo", "ddns", "p"),
                       DigestHa1(DigestAlgorithm::Sha256, "demo", "ddns", "p"),
                       "$argon2id$x",
                       {"home.example", "alt.example"}});
        return std::shared_ptr<const AccountTable>(t);
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(5);
    std::size_t k = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Only the first four NULs separate; later ones are data of the last part, so k stays
        // within 0 to 4. For example, a NUL b NUL NUL c gives "a", "b", "", "c" and an empty proxy
        // list.
        if (data[i] == 0 && k + 1 < parts.size())
            ++k;
        else
            parts[k].push_back(static_cast<char>(data[i]));
    }
    ServiceSettings settings;
    // A list that does not parse leaves the default proxies, so the rest of the input is still
    // tried. This comes before the service and its stores are built from the settings.
    if (auto proxies = TrustedProxies::Parse(parts[4]))
        settings.proxies = *proxies;
    NoDns dns;
    // New stores for each input, so a failure depends on that input alone and can be repeated from
    // it.
    ServiceCore service(settings, LookupIn(Accounts), dns, MemoryStores(settings));
    ServiceRequest request{"POST",   "/u/",
                           parts[3], parts[3],
                           parts[0], {{"x-forwarded-for", parts[1]}, {"authorization", parts[2]}}};
    Echo(service, request);
    DigestUpdate(service, request);
    request.method = "GET";
    RouterUpdate(service, request);
    ParseStringFields(parts[3]);
    AcmeChallenge(service, request, true);
    try {
        // A std::runtime_error is the accepted way to refuse a text. An exception of another type
        // is not caught here and ends the run as a finding.
        ParseTsigKey(parts[3], "fuzz");
    } catch (const std::runtime_error&) {
    }
    try {
        AccountTable::Parse(parts[3], "fuzz");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
