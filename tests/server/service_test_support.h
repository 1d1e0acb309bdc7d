/*
 * Stands in for the outside world of the service tests: a record store in memory, a clock that
 * moves only when told, and a client's side of a digest login. The login helper uses the same hash
 * functions as the code under test, so their results need a check of their own against known
 * values. The namespace ends in testing, so code in ddns::server must write ::testing for the one
 * of GoogleTest.
 */
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/accounts.h"
#include "lib/digest.h"
#include "lib/record_updater.h"
#include "lib/service_types.h"
#include "lib/shared_state.h"

namespace ddns::server::testing {

// Records what it is asked; answers what the test set, Changed by default.
struct FakeRecords : RecordUpdater {
    // Holds real changes only, in the order they came; repeated and failed requests leave no
    // entry.
    std::vector<std::pair<std::string, std::string>> applied;
    std::map<std::string, HostAddresses> held;         // Unchanged when asked again
    std::map<std::string, std::set<std::string>> txt;  // name -> values
    std::string failure;                               // non-empty: every change fails with it

    UpdateOutcome Apply(const std::string& host, const HostAddresses& addresses) override {
        if (!failure.empty())
            return {UpdateOutcome::Kind::Failed, failure};
        // A new host gets an empty entry here. `now` refers into the map, so the assignment
        // further down stores the new state.
        HostAddresses& now = held[host];
        HostAddresses next = now;
        if (!addresses.ipv4.empty())
            next.ipv4 = addresses.ipv4;
        if (!addresses.ipv6.empty())
            next.ipv6 = addresses.ipv6;
        if (next == now)
            return {UpdateOutcome::Kind::Unchanged, {}};
        now = next;
        applied.emplace_back(host, addresses.Text());
        return {UpdateOutcome::Kind::Changed, {}};
    }
    UpdateOutcome ChangeTxt(const std::string& name, const std::string& value,
                            bool present) override {
        if (!failure.empty())
            return {UpdateOutcome::Kind::Failed, failure};
        // Inserting reports whether the value was new and erasing how many went, so a repeat of
        // either is Unchanged. Both create an entry for the name, so a name without one was not
        // asked for.
        const bool changed = present ? txt[name].insert(value).second : txt[name].erase(value) > 0;
        return {changed ? UpdateOutcome::Kind::Changed : UpdateOutcome::Kind::Unchanged, {}};
    }
};

// A clock the test moves.
struct FakeClock {
    Clock::time_point now{std::chrono::hours(1000)};
    ClockSource Source() {
        // The function keeps a pointer to this object, so the clock must stay in place for as long
        // as a service uses it.
        return [this] { return now; };
    }
};

// "name" -> the value of the challenge's field, e.g. "nonce".
inline std::map<std::string, std::string> ChallengeFields(const std::string& header) {
    return ParseDigestHeader(header);
}

// An Authorization header as curl builds it from a challenge.
inline std::string DigestAuthorization(const std::string& user, const std::string& password,
                                       const std::string& realm, const std::string& nonce,
                                       DigestAlgorithm algorithm, const std::string& method,
                                       const std::string& uri, const std::string& nc = "00000001") {
    // The cnonce here is written out a second time in the header below. The two must stay equal,
    // or the server's sum differs from the response.
    std::map<std::string, std::string> fields{
        {"uri", uri}, {"nonce", nonce}, {"nc", nc}, {"cnonce", "0a4f113b"}, {"qop", "auth"}};
    const std::string response = ExpectedDigestResponse(
        algorithm, DigestHa1(algorithm, user, realm, password), method, fields);
    return "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
           "\", uri=\"" + uri + "\", algorithm=" + DigestAlgorithmName(algorithm) +
           ", response=\"" + response + "\", qop=auth, nc=" + nc + ", cnonce=\"0a4f113b\"";
}

}  // namespace ddns::server::testing
