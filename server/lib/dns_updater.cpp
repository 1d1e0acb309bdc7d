// Host records changed on the DNS primary by RFC 2136 dynamic update with TSIG.
#include "lib/dns_updater.h"

// Before ldns, whose headers leave `bool` and `false` as macros that <optional> cannot take.
#include <optional>

#include <ldns/ldns.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "lib/host_name.h"

namespace ddns::server {
namespace {

// Changes address and TXT records on the primary and reports whether each change was made, was not
// needed or failed. Apply and ChangeTxt share one course: find the zone, build the DNS objects,
// take the name's lock, ask what is there, send the difference as one signed message, and ask
// again. Ask, ChangeRecord and Send do the single steps on a resolver made anew for each call, and
// Problem uses the same resolver and Ask for a health check. The smart pointers free the ldns
// objects on every early return; a record pushed into a list is released to it.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const {
        if (p)
            Free(p);
    }
};
using Resolver = std::unique_ptr<ldns_resolver, Deleter<ldns_resolver, ldns_resolver_deep_free>>;
using Packet = std::unique_ptr<ldns_pkt, Deleter<ldns_pkt, ldns_pkt_free>>;
using Rdf = std::unique_ptr<ldns_rdf, Deleter<ldns_rdf, ldns_rdf_deep_free>>;
using RrList = std::unique_ptr<ldns_rr_list, Deleter<ldns_rr_list, ldns_rr_list_deep_free>>;
using Rr = std::unique_ptr<ldns_rr, Deleter<ldns_rr, ldns_rr_free>>;

// ldns has no text for a status it does not know; the number stands in then.
std::string StatusText(ldns_status status) {
    const char* text = ldns_get_errorstr_by_id(status);
    return text ? text : "error " + std::to_string(static_cast<int>(status));
}

std::string RcodeText(ldns_pkt_rcode rcode) {
    const ldns_lookup_table* entry = ldns_lookup_by_id(ldns_rcodes, static_cast<int>(rcode));
    return entry ? entry->name : "rcode " + std::to_string(static_cast<int>(rcode));
}

// A resolver that asks the primary directly and signs with the service's key.
Resolver NewResolver(const DnsUpdater::Settings& settings) {
    Resolver resolver(ldns_resolver_new());
    // The server setting must be an address, not a name: it is parsed as AAAA or A and never
    // looked up.
    Rdf nameserver(
        ldns_rdf_new_frm_str(IsIpv6Address(settings.server) ? LDNS_RDF_TYPE_AAAA : LDNS_RDF_TYPE_A,
                             settings.server.c_str()));
    // The resolver keeps its own copy of the nameserver, so the Rdf here may free its own on
    // return.
    if (!resolver || !nameserver ||
        ldns_resolver_push_nameserver(resolver.get(), nameserver.get()) != LDNS_STATUS_OK)
        return nullptr;
    ldns_resolver_set_port(resolver.get(), settings.port);
    ldns_resolver_set_recursive(resolver.get(), false);
    // One try, so that the timeout bounds the wait for a query.
    ldns_resolver_set_retry(resolver.get(), 1);
    ldns_resolver_set_timeout(resolver.get(),
                              timeval{static_cast<time_t>(settings.timeout.count()), 0});
    // With the key set, ldns signs queries by itself; an update is signed explicitly in Send.
    ldns_resolver_set_tsig_keyname(resolver.get(), settings.key.name.c_str());
    ldns_resolver_set_tsig_algorithm(resolver.get(), settings.key.algorithm.c_str());
    ldns_resolver_set_tsig_keydata(resolver.get(), settings.key.secret.c_str());
    return resolver;
}

// The primary's records of `type` at `owner`; nullptr, with `why`, when it cannot say.
RrList Ask(ldns_resolver* resolver, const ldns_rdf* owner, ldns_rr_type type, std::string& why) {
    ldns_pkt* raw = nullptr;
    const ldns_status status = ldns_resolver_query_status(
        &raw, resolver, const_cast<ldns_rdf*>(owner), type, LDNS_RR_CLASS_IN, 0);
    // Takes ownership before any test, so that the packet is freed on each return below.
    Packet current(raw);
    if (status != LDNS_STATUS_OK || !current) {
        why = "the DNS server did not answer: " + StatusText(status);
        return nullptr;
    }
    const ldns_pkt_rcode rcode = ldns_pkt_get_rcode(current.get());
    // NXDOMAIN is a valid answer here: the name does not exist, so it has no records.
    if (rcode != LDNS_RCODE_NOERROR && rcode != LDNS_RCODE_NXDOMAIN) {
        why = "the DNS server answered " + RcodeText(rcode);
        return nullptr;
    }
    RrList records(ldns_pkt_rr_list_by_name_and_type(current.get(), const_cast<ldns_rdf*>(owner),
                                                     type, LDNS_SECTION_ANSWER));
    // ldns gives nullptr when no record matches. An empty list takes its place, so that for
    // callers nullptr means only that the primary could not say.
    return records ? std::move(records) : RrList(ldns_rr_list_new());
}

// How many of `records` hold `wanted` as their one field.
std::size_t Holding(const ldns_rr_list* records, const ldns_rdf* wanted) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(records); ++i) {
        const ldns_rr* record = ldns_rr_list_rr(records, i);
        // Adds 1 for a match. A record with several fields, such as a TXT of two strings, does not
        // match even if its first field does.
        found +=
            ldns_rr_rd_count(record) == 1 && ldns_rdf_compare(ldns_rr_rdf(record, 0), wanted) == 0;
    }
    return found;
}

// One record of a change: class IN adds it, NONE deletes that record, ANY (with no field)
// deletes every record of its type.
Rr ChangeRecord(const ldns_rdf* owner, ldns_rr_type type, ldns_rr_class cls, std::uint32_t ttl,
                const ldns_rdf* field) {
    Rr rr(ldns_rr_new());
    if (!rr)
        return nullptr;
    // Owner and field are cloned because the record frees what it holds, while the caller goes on
    // using its own for the queries after the change.
    ldns_rr_set_owner(rr.get(), ldns_rdf_clone(owner));
    ldns_rr_set_type(rr.get(), type);
    ldns_rr_set_class(rr.get(), cls);
    ldns_rr_set_ttl(rr.get(), ttl);
    if (field)
        ldns_rr_push_rdf(rr.get(), ldns_rdf_clone(field));
    return rr;
}

// Sends the changes to `zone` as one signed RFC 2136 message; Changed when the server took it.
UpdateOutcome Send(ldns_resolver* resolver, const std::string& zone, ldns_rr_list* changes) {
    using Kind = UpdateOutcome::Kind;
    // The first nullptr is the list of prerequisites: the server is not asked to check the earlier
    // state, so the lock held by the caller is what keeps two changes of one name in this process
    // apart. The added dot makes the zone name absolute.
    Packet update(ldns_update_pkt_new(ldns_dname_new_frm_str((zone + ".").c_str()),
                                      LDNS_RR_CLASS_IN, nullptr, changes, nullptr));
    if (!update)
        return {Kind::Failed, "the DNS update could not be built"};
    ldns_pkt_set_rd(update.get(), false);
    // The id is set before signing, since the TSIG signature covers the message header.
    ldns_pkt_set_random_id(update.get());
    if (ldns_update_pkt_tsig_add(update.get(), resolver) != LDNS_STATUS_OK)
        return {Kind::Failed, "the DNS update could not be signed"};
    ldns_pkt* raw = nullptr;
    const ldns_status status = ldns_resolver_send_pkt(&raw, resolver, update.get());
    Packet answer(raw);
    if (status != LDNS_STATUS_OK || !answer)
        return {Kind::Failed, "the DNS server did not take the update: " + StatusText(status)};
    // A reply that arrived may still be a refusal, such as REFUSED or NOTAUTH; only NOERROR counts
    // as taken.
    if (ldns_pkt_get_rcode(answer.get()) != LDNS_RCODE_NOERROR)
        return {Kind::Failed, "the DNS server refused the update: " +
                                  RcodeText(ldns_pkt_get_rcode(answer.get()))};
    return {Kind::Changed, {}};
}

// Used when the read-back after a NOERROR does not show the change.
constexpr const char* kIgnored = "the DNS server answered the change but did not make it";

}  // namespace

DnsUpdater::DnsUpdater(Settings settings) : settings_(std::move(settings)) {}

std::optional<std::string> DnsUpdater::Problem() const {
    // A health check is asked often and must answer soon.
    Settings quick = settings_;
    // Only shortens the wait: a setting of 5 s becomes 1 s. It holds for each query, so several
    // silent zones are not added up, as the first failure returns.
    quick.timeout = std::min(settings_.timeout, std::chrono::seconds(1));
    Resolver resolver = NewResolver(quick);
    if (!resolver)
        return "the DNS request could not be built";
    for (const std::string& zone : settings_.zones) {
        Rdf name(ldns_dname_new_frm_str((zone + ".").c_str()));
        std::string why;
        RrList soa = name ? Ask(resolver.get(), name.get(), LDNS_RR_TYPE_SOA, why) : nullptr;
        if (!soa)
            return "the DNS primary " + settings_.server + " port " +
                   std::to_string(settings_.port) + ": " + why;
        // The server answered but has no SOA at this name, which a zone it serves must have.
        if (ldns_rr_list_rr_count(soa.get()) == 0)
            return "the DNS primary " + settings_.server + " port " +
                   std::to_string(settings_.port) + " does not serve the zone " + zone;
    }
    return std::nullopt;
}

std::mutex& DnsUpdater::LockFor(const std::string& host) {
    // A fixed set of mutexes shared by hash. Two hosts may meet on one, which only makes one wait;
    // the same host must come in the same spelling to get the same mutex. Apply and ChangeTxt take
    // one lock each, so sharing cannot deadlock them.
    return hostLocks_[std::hash<std::string>{}(host) % hostLocks_.size()];
}

std::uint32_t DnsUpdater::TtlOf(const std::string& zone) const {
    // A zone's own TTL goes before the general one.
    const auto own = settings_.zoneTtls.find(zone);
    return own == settings_.zoneTtls.end() ? settings_.ttl : own->second;
}

UpdateOutcome DnsUpdater::Apply(const std::string& host, const HostAddresses& addresses) {
    using Kind = UpdateOutcome::Kind;
    const std::string zone = ZoneOf(settings_.zones, host);
    if (zone.empty())
        return {Kind::Failed, "host '" + host + "' is in no zone this service updates"};
    struct Family {
        ldns_rr_type type;
        Rdf wanted;
    };
    // Holds one entry for each family given. It must not grow once changing points into it, as a
    // vector that grows may move its elements.
    std::vector<Family> given;
    if (!addresses.ipv4.empty())
        given.push_back(
            {LDNS_RR_TYPE_A, Rdf(ldns_rdf_new_frm_str(LDNS_RDF_TYPE_A, addresses.ipv4.c_str()))});
    if (!addresses.ipv6.empty())
        given.push_back({LDNS_RR_TYPE_AAAA,
                         Rdf(ldns_rdf_new_frm_str(LDNS_RDF_TYPE_AAAA, addresses.ipv6.c_str()))});
    Resolver resolver = NewResolver(settings_);
    Rdf owner(ldns_dname_new_frm_str((host + ".").c_str()));
    RrList changes(ldns_rr_list_new());
    const bool built = std::all_of(given.begin(), given.end(),
                                   [](const Family& family) { return family.wanted != nullptr; });
    // Also fails when no address was given at all, or when ldns could not parse one of them.
    if (!resolver || !owner || !changes || given.empty() || !built)
        return {Kind::Failed, "the DNS request could not be built"};

    // Whether the primary holds exactly the one address; nullopt, with `why`, when it cannot say.
    std::string why;
    auto holds = [&](const Family& family) -> std::optional<bool> {
        RrList records = Ask(resolver.get(), owner.get(), family.type, why);
        if (!records)
            return std::nullopt;
        // Both tests are needed: if the host has the wanted address and a second one, the set
        // still has to be replaced.
        return ldns_rr_list_rr_count(records.get()) == 1 &&
               Holding(records.get(), family.wanted.get()) == 1;
    };

    // Held from the first question to the read-back. Otherwise another update of the host could
    // come between them and make the read-back report a failure for a change that was made.
    std::lock_guard lock(LockFor(host));

    std::vector<const Family*> changing;
    for (const Family& family : given) {
        // Ask first: an address already in DNS changes nothing, not even the zone's serial.
        const std::optional<bool> already = holds(family);
        // No message has been sent at this point, so a failure for the second family leaves the
        // first unchanged too.
        if (!already)
            return {Kind::Failed, why};
        if (*already)
            continue;
        // Replace the host's whole record set of this type with the one address.
        Rr remove = ChangeRecord(owner.get(), family.type, LDNS_RR_CLASS_ANY, 0, nullptr);
        Rr add = ChangeRecord(owner.get(), family.type, LDNS_RR_CLASS_IN, TtlOf(zone),
                              family.wanted.get());
        if (!remove || !add)
            return {Kind::Failed, "the DNS update could not be built"};
        // The removal must come before the addition, since RFC 2136 has the server work through
        // the changes in order; the other way round the new address would be deleted again.
        // release() hands each record to the list, which frees it.
        ldns_rr_list_push_rr(changes.get(), remove.release());
        ldns_rr_list_push_rr(changes.get(), add.release());
        changing.push_back(&family);
    }
    // Reached with an empty list only if DNS held each given address already. If just the IPv6
    // address differs, the message carries the AAAA change alone and the outcome is Changed.
    if (changing.empty())
        return {Kind::Unchanged, {}};

    // One message for every family that changes: DNS takes all of it or none.
    const UpdateOutcome sent = Send(resolver.get(), zone, changes.get());
    if (sent.kind != Kind::Changed)
        return sent;
    // Read back: a server may answer NOERROR to a change it did not make (one it ignores, as
    // an address beside a CNAME).
    for (const Family* family : changing) {
        // Only families that were in the message are read again; the others were found right
        // before it.
        const std::optional<bool> made = holds(*family);
        if (!made)
            return {Kind::Failed, why};
        if (!*made)
            return {Kind::Failed, kIgnored};
    }
    return {Kind::Changed, {}};
}

UpdateOutcome DnsUpdater::ChangeTxt(const std::string& name, const std::string& value,
                                    bool present) {
    using Kind = UpdateOutcome::Kind;
    const std::string zone = ZoneOf(settings_.zones, name);
    if (zone.empty())
        return {Kind::Failed, "'" + name + "' is in no zone this service updates"};
    Resolver resolver = NewResolver(settings_);
    Rdf owner(ldns_dname_new_frm_str((name + ".").c_str()));
    // The value becomes a single DNS string, which holds at most 255 bytes; a longer one fails as
    // not built.
    Rdf text(ldns_rdf_new_frm_str(LDNS_RDF_TYPE_STR, value.c_str()));
    RrList changes(ldns_rr_list_new());
    if (!resolver || !owner || !text || !changes)
        return {Kind::Failed, "the DNS request could not be built"};
    std::string why;
    auto isThere = [&]() -> std::optional<bool> {
        RrList records = Ask(resolver.get(), owner.get(), LDNS_RR_TYPE_TXT, why);
        if (!records)
            return std::nullopt;
        // Other TXT records at the name do not matter here, unlike in Apply, where the address
        // must be the only one.
        return Holding(records.get(), text.get()) > 0;
    };

    // The same set of mutexes as for hosts, so a TXT change and an address change of one name also
    // wait for each other.
    std::lock_guard lock(LockFor(name));
    const std::optional<bool> before = isThere();
    if (!before)
        return {Kind::Failed, why};
    // Covers both directions: adding a value that is there and removing one that is not both end
    // without a message.
    if (*before == present)
        return {Kind::Unchanged, {}};
    // The one record, beside any others: two challenges of one name may be open at once.
    Rr change =
        ChangeRecord(owner.get(), LDNS_RR_TYPE_TXT, present ? LDNS_RR_CLASS_IN : LDNS_RR_CLASS_NONE,
                     present ? TtlOf(zone) : 0, text.get());
    if (!change)
        return {Kind::Failed, "the DNS update could not be built"};
    // The list owns the record from here on and frees it.
    ldns_rr_list_push_rr(changes.get(), change.release());
    const UpdateOutcome sent = Send(resolver.get(), zone, changes.get());
    if (sent.kind != Kind::Changed)
        return sent;
    const std::optional<bool> after = isThere();
    if (!after)
        return {Kind::Failed, why};
    // The read-back must agree with what was asked: the value found after an addition, gone after
    // a removal.
    return *after == present ? sent : UpdateOutcome{Kind::Failed, kIgnored};
}

}  // namespace ddns::server
