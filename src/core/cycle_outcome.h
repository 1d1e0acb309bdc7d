// How one cycle ended, as the core saw it; the views only show it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ddns {

using WallTime = std::chrono::system_clock::time_point;

// Why a check found no address to go on.
enum class CheckFailure {
    None,
    NoAnswer,          // the echo could not be reached, or ended before answering
    TimedOut,          // the echo did not answer within its bound
    ErrorAnswer,       // the echo answered with an error or a redirect
    Malformed,         // the answer is not one address where one is needed
    Empty,             // the echo or the script gave nothing
    ScriptNotStarted,  // the script could not be started
    ScriptCutOff,      // the script was ended at a bound
    StoreFailed,       // the stored address could not be read or written
};

// Why an update did not reach the service, or its answer did not come back.
enum class DeliveryFailure { None, NotStarted, ExitStatus, TimeLimit, OutputLimit };

// What the zone's servers show of the record, judged against what was last delivered.
enum class DnsState {
    Unasked,      // this program has no way to ask
    NotVerified,  // no full name to ask for, or no zone found for it
    InDns,        // every server that answered shows the delivered address
    Waiting,      // some show it, the others not yet, within the zone's refresh time
    Drift,        // the servers agree on another address, or the primary does
    NoAnswer,     // none of the zone's servers answered
    Refused,      // it drifted, and the service refused the last update: not sent again
};

struct DnsVerdict {
    DnsState state = DnsState::Unasked;
    std::string shows;  // with Drift: the address the zone shows instead ("none": no record)
};

// How one cycle ended, as the core saw it; the views only show it.
struct CycleOutcome {
    enum class Kind {
        Updated,       // the service took the update
        Unchanged,     // the address is the one last seen: nothing was sent
        Refused,       // the service answered with its "ERROR:" text
        NotDelivered,  // the update did not reach the service
        CheckFailed,   // no address was found
        NothingToDo,   // there is no account to update
    };
    Kind kind = Kind::NothingToDo;
    WallTime when{};
    std::string address;   // the address the check saw, changed or not; empty when none
    std::string address6;  // the IPv6 address it saw, with IPv6 ticked; empty when none
    // With IPv6 ticked and no address to publish: what was found instead, for the user.
    std::string ipv6Missing;
    CheckFailure checkFailure = CheckFailure::None;
    DeliveryFailure deliveryFailure = DeliveryFailure::None;
    int exitStatus = -1;      // the tool's, when it ended with one
    std::string serviceText;  // what the service answered, when it refused
    bool tryAgain = false;    // a refusal that asks to be sent again later
    // When a cycle runs again by itself before the regular tick, after a failure.
    std::optional<WallTime> nextTry;
    // What the error box would say about the update, and about the address script: the
    // first is shown only when errors are to be shown, the second always.
    std::string errorText;
    std::string scriptErrorText;
    // What the zone's servers showed of the record after the cycle; with Drift, it was sent again.
    DnsVerdict dns;
    // The gateway's own external address, when it is shared or private and not the echoed one:
    // the published address cannot reach this machine from outside.
    std::string upstreamNat;

    // The last check or update failed or was refused.
    bool Failed() const {
        return kind == Kind::Refused || kind == Kind::NotDelivered || kind == Kind::CheckFailed;
    }
    // A failure that the same request can mend later: the retry schedule acts on these.
    bool CallsForRetry() const {
        return kind == Kind::CheckFailed || kind == Kind::NotDelivered ||
               (kind == Kind::Refused && tryAgain);
    }
};

// What hears of every cycle's end: the status shown, the error box.
class CycleListener {
public:
    virtual ~CycleListener() = default;
    // May wait for the user (a box); cycles asked for meanwhile run by the box's rules.
    virtual void CycleEnded(const CycleOutcome& outcome) = 0;
};

}  // namespace ddns
