#include "lib/dns_updater.h"

// Before ldns, whose headers leave `bool` and `false` as macros that <optional> cannot take.
#include <optional>

#include <ldns/ldns.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "lib/host_name.h"

namespace ddns::server {
namespace {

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

std::string StatusText(ldns_status status) {
    const char* text = ldns_get_errorstr_by_id(status);
    return text ? text : "error " + std::to_string(static_cast<int>(status));
}

std::string RcodeText(ldns_pkt_rcode rcode) {
    const ldns_lookup_table* entry = ldns_lookup_by_id(ldns_rcodes, static_cast<int>(rcode));
    return entry ? entry->name : "rcode " + std::to_string(static_cast<int>(rcode));
}

}  // namespace

DnsUpdater::DnsUpdater(Settings settings) : settings_(std::move(settings)) {}

std::mutex& DnsUpdater::LockFor(const std::string& host) {
    return hostLocks_[std::hash<std::string>{}(host) % hostLocks_.size()];
}

UpdateOutcome DnsUpdater::Apply(const std::string& host, const HostAddresses& addresses) {
    using Kind = UpdateOutcome::Kind;
    const std::string zone = ZoneOf(settings_.zones, host);
    if (zone.empty())
        return {Kind::Failed, "host '" + host + "' is in no zone this service updates"};
    struct Family {
        ldns_rr_type type;
        ldns_rdf_type rdfType;
        const std::string& address;
    };
    std::vector<Family> given;
    if (!addresses.ipv4.empty())
        given.push_back({LDNS_RR_TYPE_A, LDNS_RDF_TYPE_A, addresses.ipv4});
    if (!addresses.ipv6.empty())
        given.push_back({LDNS_RR_TYPE_AAAA, LDNS_RDF_TYPE_AAAA, addresses.ipv6});

    Resolver resolver(ldns_resolver_new());
    Rdf nameserver(
        ldns_rdf_new_frm_str(IsIpv6Address(settings_.server) ? LDNS_RDF_TYPE_AAAA : LDNS_RDF_TYPE_A,
                             settings_.server.c_str()));
    Rdf owner(ldns_dname_new_frm_str((host + ".").c_str()));
    RrList changes(ldns_rr_list_new());
    if (!resolver || !nameserver || !owner || !changes || given.empty() ||
        ldns_resolver_push_nameserver(resolver.get(), nameserver.get()) != LDNS_STATUS_OK)
        return {Kind::Failed, "the DNS request could not be built"};
    ldns_resolver_set_port(resolver.get(), settings_.port);
    ldns_resolver_set_recursive(resolver.get(), false);
    ldns_resolver_set_retry(resolver.get(), 1);
    ldns_resolver_set_timeout(resolver.get(),
                              timeval{static_cast<time_t>(settings_.timeout.count()), 0});
    ldns_resolver_set_tsig_keyname(resolver.get(), settings_.key.name.c_str());
    ldns_resolver_set_tsig_algorithm(resolver.get(), settings_.key.algorithm.c_str());
    ldns_resolver_set_tsig_keydata(resolver.get(), settings_.key.secret.c_str());

    // Whether the primary holds exactly `wanted` for the family's type; nullopt, with `why`,
    // when it cannot say.
    std::string why;
    auto holds = [&](const Family& family, const ldns_rdf* wanted) -> std::optional<bool> {
        ldns_pkt* raw = nullptr;
        const ldns_status status = ldns_resolver_query_status(&raw, resolver.get(), owner.get(),
                                                              family.type, LDNS_RR_CLASS_IN, 0);
        Packet current(raw);
        if (status != LDNS_STATUS_OK || !current) {
            why = "the DNS server did not answer: " + StatusText(status);
            return std::nullopt;
        }
        const ldns_pkt_rcode rcode = ldns_pkt_get_rcode(current.get());
        if (rcode != LDNS_RCODE_NOERROR && rcode != LDNS_RCODE_NXDOMAIN) {
            why = "the DNS server answered " + RcodeText(rcode);
            return std::nullopt;
        }
        RrList records(ldns_pkt_rr_list_by_name_and_type(current.get(), owner.get(), family.type,
                                                         LDNS_SECTION_ANSWER));
        if (!records || ldns_rr_list_rr_count(records.get()) != 1)
            return false;
        const ldns_rr* record = ldns_rr_list_rr(records.get(), 0);
        return ldns_rr_rd_count(record) == 1 &&
               ldns_rdf_compare(ldns_rr_rdf(record, 0), wanted) == 0;
    };

    std::lock_guard lock(LockFor(host));

    std::vector<std::pair<const Family*, Rdf>> changing;
    for (const Family& family : given) {
        Rdf wanted(ldns_rdf_new_frm_str(family.rdfType, family.address.c_str()));
        if (!wanted)
            return {Kind::Failed, "the DNS request could not be built"};
        // Ask first: an address already in DNS changes nothing, not even the zone's serial.
        const std::optional<bool> already = holds(family, wanted.get());
        if (!already)
            return {Kind::Failed, why};
        if (*already)
            continue;
        // Replace the host's whole record set of this type with the one address.
        Rr remove(ldns_rr_new());
        Rr add(ldns_rr_new());
        if (!remove || !add)
            return {Kind::Failed, "the DNS update could not be built"};
        ldns_rr_set_owner(remove.get(), ldns_rdf_clone(owner.get()));
        ldns_rr_set_type(remove.get(), family.type);
        ldns_rr_set_class(remove.get(), LDNS_RR_CLASS_ANY);
        ldns_rr_set_ttl(remove.get(), 0);
        ldns_rr_set_owner(add.get(), ldns_rdf_clone(owner.get()));
        ldns_rr_set_type(add.get(), family.type);
        ldns_rr_set_class(add.get(), LDNS_RR_CLASS_IN);
        const auto zoneTtl = settings_.zoneTtls.find(zone);
        ldns_rr_set_ttl(add.get(),
                        zoneTtl == settings_.zoneTtls.end() ? settings_.ttl : zoneTtl->second);
        ldns_rr_push_rdf(add.get(), ldns_rdf_clone(wanted.get()));
        ldns_rr_list_push_rr(changes.get(), remove.release());
        ldns_rr_list_push_rr(changes.get(), add.release());
        changing.emplace_back(&family, std::move(wanted));
    }
    if (ldns_rr_list_rr_count(changes.get()) == 0)
        return {Kind::Unchanged, {}};

    // One message for every family that changes: DNS takes all of it or none.
    Packet update(ldns_update_pkt_new(ldns_dname_new_frm_str((zone + ".").c_str()),
                                      LDNS_RR_CLASS_IN, nullptr, changes.get(), nullptr));
    if (!update)
        return {Kind::Failed, "the DNS update could not be built"};
    ldns_pkt_set_rd(update.get(), false);
    ldns_pkt_set_random_id(update.get());
    if (ldns_update_pkt_tsig_add(update.get(), resolver.get()) != LDNS_STATUS_OK)
        return {Kind::Failed, "the DNS update could not be signed"};
    ldns_pkt* raw = nullptr;
    const ldns_status status = ldns_resolver_send_pkt(&raw, resolver.get(), update.get());
    Packet answer(raw);
    if (status != LDNS_STATUS_OK || !answer)
        return {Kind::Failed, "the DNS server did not take the update: " + StatusText(status)};
    if (ldns_pkt_get_rcode(answer.get()) != LDNS_RCODE_NOERROR)
        return {Kind::Failed, "the DNS server refused the update: " +
                                  RcodeText(ldns_pkt_get_rcode(answer.get()))};
    // Read back: a server may answer NOERROR to a change it did not make (one it ignores, as
    // an address beside a CNAME).
    for (const auto& [family, wanted] : changing) {
        const std::optional<bool> made = holds(*family, wanted.get());
        if (!made)
            return {Kind::Failed, why};
        if (!*made)
            return {Kind::Failed, "the DNS server answered the change but did not make it"};
    }
    return {Kind::Changed, {}};
}

}  // namespace ddns::server
