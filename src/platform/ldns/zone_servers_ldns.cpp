// The zone's own servers asked with ldns: found through the system's resolver, then asked directly.
#include "platform/ldns/zone_servers_ldns.h"

#ifdef _WIN32
#include <winsock2.h>  // ldns's headers name the socket types without including them
#include <ws2tcpip.h>
#endif
#include <ldns/ldns.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>

namespace ddns {
namespace {

// Applied after the primary has been moved to the front, so the cut never drops it.
constexpr std::size_t kMaxServers = 3;
// With the 4000 ms of kBound, three questions that run to this limit use 3600 ms and a fourth gets
// only the 400 ms left.
constexpr std::chrono::milliseconds kQueryBound{1200};

using Clock = std::chrono::steady_clock;

// The deep variants also free what the object holds, so pointers taken out of a resolver, packet
// or list end with its owner.
struct FreeResolver {
    void operator()(ldns_resolver* r) const { ldns_resolver_deep_free(r); }
};
struct FreePacket {
    void operator()(ldns_pkt* p) const { ldns_pkt_free(p); }
};
struct FreeRdf {
    void operator()(ldns_rdf* d) const { ldns_rdf_deep_free(d); }
};
struct FreeRrList {
    void operator()(ldns_rr_list* l) const { ldns_rr_list_deep_free(l); }
};
using Resolver = std::unique_ptr<ldns_resolver, FreeResolver>;
using Packet = std::unique_ptr<ldns_pkt, FreePacket>;
using Rdf = std::unique_ptr<ldns_rdf, FreeRdf>;
using RrList = std::unique_ptr<ldns_rr_list, FreeRrList>;

// ldns_rdf2str hands over a malloc'd string, hence std::free; a failed conversion gives an empty
// string.
std::string Text(const ldns_rdf* rdf) {
    char* text = ldns_rdf2str(rdf);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// Each question gets what is left of the bound, at most kQueryBound, and one try.
bool Bound(ldns_resolver* resolver, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // With the deadline spent the resolver is left untouched and the caller must not send.
    if (left.count() <= 0) {
        return false;
    }
    // With 4000 ms left this gives 1200 ms, set below as 1 s and 200000 µs; with 300 ms left it
    // gives 0 s and 300000 µs.
    const auto each = std::min(left, kQueryBound);
    timeval timeout{};
    timeout.tv_sec = static_cast<decltype(timeout.tv_sec)>(each.count() / 1000);
    timeout.tv_usec = static_cast<decltype(timeout.tv_usec)>(each.count() % 1000 * 1000);
    ldns_resolver_set_timeout(resolver, timeout);
    ldns_resolver_set_retry(resolver, 1);
    // An answer cut short over UDP is asked for again instead of being taken as it is.
    ldns_resolver_set_fallback(resolver, true);
    return true;
}

// Null means the deadline had passed or the exchange failed. A packet that did arrive is returned
// whatever its response code, so a caller that cares must check the code itself.
Packet Query(ldns_resolver* resolver, const ldns_rdf* name, ldns_rr_type type, std::uint16_t flags,
             Clock::time_point deadline) {
    ldns_pkt* packet = nullptr;
    if (!Bound(resolver, deadline) ||
        ldns_resolver_query_status(&packet, resolver, name, type, LDNS_RR_CLASS_IN, flags) !=
            LDNS_STATUS_OK) {
        ldns_pkt_free(packet);
        return nullptr;
    }
    return Packet(packet);
}

// The first record of `type` in the packet's answer, then its authority section.
const ldns_rr* First(const ldns_pkt* packet, ldns_rr_type type) {
    // The result points into the packet and is valid only while the packet lives.
    for (const ldns_rr_list* section : {ldns_pkt_answer(packet), ldns_pkt_authority(packet)}) {
        for (std::size_t i = 0; i < ldns_rr_list_rr_count(section); ++i) {
            const ldns_rr* rr = ldns_rr_list_rr(section, i);
            if (ldns_rr_get_type(rr) == type) {
                return rr;
            }
        }
    }
    return nullptr;
}

// The address the packet's additional section gives `server`, IPv4 first.
ldns_rdf* Glue(const ldns_pkt* packet, const ldns_rdf* server) {
    const ldns_rr_list* additional = ldns_pkt_additional(packet);
    // Type is the outer loop, so an A record wins even when an AAAA for the same server comes
    // earlier in the section.
    for (ldns_rr_type type : {LDNS_RR_TYPE_A, LDNS_RR_TYPE_AAAA}) {
        for (std::size_t i = 0; i < ldns_rr_list_rr_count(additional); ++i) {
            const ldns_rr* rr = ldns_rr_list_rr(additional, i);
            if (ldns_rr_get_type(rr) == type && ldns_rr_rd_count(rr) == 1 &&
                ldns_dname_compare(ldns_rr_owner(rr), server) == 0) {
                return ldns_rr_rdf(rr, 0);
            }
        }
    }
    return nullptr;
}

// One server's own answer: authoritative, with the record's addresses or none.
ServerAnswer AskServer(ldns_rdf* server, const ldns_rdf* name, ldns_rr_type type,
                       Clock::time_point deadline) {
    // Each early return below hands this back without `answered` set, which keeps a server that
    // failed apart from one that answered with no addresses.
    ServerAnswer answer;
    Resolver resolver(ldns_resolver_new());
    if (!resolver || ldns_resolver_push_nameserver(resolver.get(), server) != LDNS_STATUS_OK) {
        return answer;
    }
    // The server is to speak from its own zone data, not fetch the answer from others.
    ldns_resolver_set_recursive(resolver.get(), false);
    const Packet packet = Query(resolver.get(), name, type, 0, deadline);
    // NXDOMAIN counts as an answer: the server states with authority that the name does not exist,
    // which gives `answered` with no addresses. Codes such as SERVFAIL or REFUSED, and replies
    // without the authoritative bit, say nothing about the record.
    if (!packet || !ldns_pkt_aa(packet.get()) ||
        (ldns_pkt_get_rcode(packet.get()) != LDNS_RCODE_NOERROR &&
         ldns_pkt_get_rcode(packet.get()) != LDNS_RCODE_NXDOMAIN)) {
        return answer;
    }
    answer.answered = true;
    const ldns_rr_list* records = ldns_pkt_answer(packet.get());
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(records); ++i) {
        const ldns_rr* rr = ldns_rr_list_rr(records, i);
        // Other types, such as a CNAME in the same answer, are skipped.
        if (ldns_rr_get_type(rr) == type && ldns_rr_rd_count(rr) == 1) {
            answer.addresses.push_back(Text(ldns_rr_rdf(rr, 0)));
        }
    }
    return answer;
}

// Runs on the thread that Ask starts. Each step needs the one before it, so the first that fails
// returns what was found so far; `zoneFound` is set only once a name server is known.
ZoneServers::Look AskNow(SystemResolver made, const std::string& text, bool ipv6,
                         Clock::time_point deadline) {
    ZoneServers::Look look;
    const Resolver system(made());
    if (!system) {
        return look;
    }
    const Rdf name(ldns_dname_new_frm_str(text.c_str()));
    if (!name) {
        return look;
    }
    // The zone is the owner of the SOA that answers for the name: its own at a zone's apex,
    // else the one the negative answer carries.
    const Packet soaPacket = Query(system.get(), name.get(), LDNS_RR_TYPE_SOA, LDNS_RD, deadline);
    const ldns_rr* soa = soaPacket ? First(soaPacket.get(), LDNS_RR_TYPE_SOA) : nullptr;
    // The refresh time is field 3 of the SOA, so at least four fields must be there before it is
    // read.
    if (!soa || ldns_rr_rd_count(soa) < 4) {
        return look;
    }
    // Both names are borrowed from `soaPacket`, which has to stay alive until the loop over the
    // servers ends.
    const ldns_rdf* zone = ldns_rr_owner(soa);
    const ldns_rdf* primary = ldns_rr_rdf(soa, 0);
    const std::chrono::seconds refresh(ldns_rdf2native_int32(ldns_rr_rdf(soa, 3)));
    look.a.refresh = look.aaaa.refresh = refresh;

    const Packet nsPacket = Query(system.get(), zone, LDNS_RR_TYPE_NS, LDNS_RD, deadline);
    if (!nsPacket) {
        return look;
    }
    std::vector<const ldns_rdf*> servers;
    const ldns_rr_list* answers = ldns_pkt_answer(nsPacket.get());
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(answers); ++i) {
        const ldns_rr* rr = ldns_rr_list_rr(answers, i);
        if (ldns_rr_get_type(rr) == LDNS_RR_TYPE_NS && ldns_rr_rd_count(rr) == 1) {
            servers.push_back(ldns_rr_rdf(rr, 0));
        }
    }
    // The primary first: what it shows decides a drift.
    std::stable_partition(servers.begin(), servers.end(), [&](const ldns_rdf* server) {
        return ldns_dname_compare(server, primary) == 0;
    });
    if (servers.size() > kMaxServers) {
        servers.resize(kMaxServers);
    }
    look.zoneFound = !servers.empty();
    for (const ldns_rdf* server : servers) {
        const bool isPrimary = ldns_dname_compare(server, primary) == 0;
        // The NS answer's glue names the server's address most often; else it is looked up.
        ldns_rdf* address = Glue(nsPacket.get(), server);
        // This lookup does not go through Query, so Bound is called here to set the time limit.
        // The list is owned by the loop's pass because `address` may point into it.
        RrList addresses(
            !address && Bound(system.get(), deadline)
                ? ldns_get_rr_list_addr_by_name(system.get(), server, LDNS_RR_CLASS_IN, LDNS_RD)
                : nullptr);
        if (!address && addresses && ldns_rr_list_rr_count(addresses.get()) > 0) {
            address = ldns_rr_rdf(ldns_rr_list_rr(addresses.get(), 0), 0);
        }
        // A server whose address stays unknown is still listed, as unanswered. The AAAA entry is
        // added even without `ipv6`, so both lists hold the same servers in the same order.
        ServerAnswer a, aaaa;
        if (address) {
            a = AskServer(address, name.get(), LDNS_RR_TYPE_A, deadline);
            if (ipv6) {
                aaaa = AskServer(address, name.get(), LDNS_RR_TYPE_AAAA, deadline);
            }
        }
        a.primary = aaaa.primary = isPrimary;
        look.a.servers.push_back(std::move(a));
        look.aaaa.servers.push_back(std::move(aaaa));
    }
    return look;
}

}  // namespace

ZoneServers::Look LdnsZoneServers::Ask(const std::string& name, bool ipv6, NetworkWait& wait) {
    // One deadline, fixed before the thread starts, is shared by all the questions; time a slow
    // one uses is lost to the later ones.
    const auto deadline = Clock::now() + kBound;
    // std::async copies its arguments, so the thread does not depend on the caller's `name`.
    auto asked = std::async(std::launch::async, AskNow, system_, name, ipv6, deadline);
    // The program ending stops the waiting for the user's sake, not the bounded asking.
    while (asked.wait_for(NetworkWait::kSlice) != std::future_status::ready && wait.KeepWaiting()) {
    }
    // Blocks until AskNow has returned, even when KeepWaiting ended the loop early, so the thread
    // never outlives this call.
    return asked.get();
}

}  // namespace ddns
