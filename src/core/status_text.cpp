// What an outcome tells the user in one line: the status line, the tray's tip, the engine's log.
#include "core/status_text.h"

#include <algorithm>
#include <ctime>
#include <string_view>
#include "core/dns_verdict.h"
#include "core/gateway_address.h"

namespace ddns {
namespace {

constexpr std::string_view kDash = " \xE2\x80\x94 ";    // an em dash between spaces
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // one character: one UTF-16 unit
constexpr std::size_t kServiceTextLimit = 60;
constexpr std::size_t kHostLimit = 60;
constexpr std::size_t kAddressLimit = 45;              // the longest IPv6 address text
constexpr std::size_t kDnsLimit = kAddressLimit + 24;  // "DNS shows ADDRESS: sent again"

std::string LocalText(WallTime when, const char* format) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

std::string ClockText(WallTime when) {
    return LocalText(when, "%H:%M");
}

const char* CheckWhy(CheckFailure failure) {
    switch (failure) {
        case CheckFailure::NoAnswer:
            return "no answer";
        case CheckFailure::TimedOut:
            return "timed out";
        case CheckFailure::ErrorAnswer:
            return "error answer";
        case CheckFailure::Malformed:
            return "malformed answer";
        case CheckFailure::Empty:
            return "no address given";
        case CheckFailure::ScriptNotStarted:
            return "script not started";
        case CheckFailure::ScriptCutOff:
            return "script ended at its limit";
        case CheckFailure::StoreFailed:
            return "settings store unavailable";
        case CheckFailure::None:
            break;
    }
    return "unknown";
}

// curl's exit status, told as the user sees it.
std::string CurlWhy(int status) {
    switch (status) {
        case 6:
        case 7:
            return "service unreachable";
        case 28:
            return "timed out";
        case 22:
            return "service error";
        case 35:
        case 51:
        case 58:
        case 60:
        case 77:
            return "secure connection failed";
        default:
            return "curl exit status " + std::to_string(status);
    }
}

std::string DeliveryWhy(const CycleOutcome& outcome) {
    switch (outcome.deliveryFailure) {
        case DeliveryFailure::NotStarted:
            return "curl not started";
        case DeliveryFailure::TimeLimit:
            return "ended at the time limit";
        case DeliveryFailure::OutputLimit:
            return "answer too long";
        case DeliveryFailure::ExitStatus:
            return CurlWhy(outcome.exitStatus);
        case DeliveryFailure::None:
            break;
    }
    return "unknown";
}

// At most `limit` bytes of `text` from its start (a character's boundary in UTF-8), ending at a
// word's end where one is near, without the blank, punctuation or dash the cut leaves at the end.
std::string_view HeadOf(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::string_view head = text.substr(0, limit);
    if (text[limit] != ' ') {
        const auto blank = head.find_last_of(' ');
        if (blank != std::string_view::npos && blank >= limit / 2) {
            head = head.substr(0, blank);
        }
    }
    const std::string_view dash = kDash.substr(0, kDash.size() - 1);
    while (!head.empty() && (std::string_view(" ,;:").find(head.back()) != std::string_view::npos ||
                             head.ends_with(dash))) {
        head.remove_suffix(head.ends_with(dash) ? dash.size() : 1);
    }
    return head;
}

// ASCII `text` in at most `limit` characters (an ellipsis counts as one), cut at word
// boundaries. What comes first says what happened; a last clause after "; " says what comes
// next ("try again later"), so it is kept whole when it fits and the middle gives way.
std::string Abridged(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return std::string(text);
    }
    const auto clause = text.rfind("; ");
    if (clause != std::string_view::npos && text.size() - clause <= limit / 2) {
        const std::string_view next = text.substr(clause);
        return std::string(HeadOf(text.substr(0, clause), limit - next.size() - 1)) +
               std::string(kEllipsis) + std::string(next);
    }
    return std::string(HeadOf(text, limit - 1)) + std::string(kEllipsis);
}

// Text from outside (the service, a script, the settings) as the tip can show it: its first
// line without the blanks around it, printable ASCII only, abridged to `limit` characters.
std::string Shown(std::string_view text, std::size_t limit) {
    text = text.substr(0, text.find_first_of("\r\n"));
    const auto first = text.find_first_not_of(" \t");
    text = first == std::string_view::npos ? std::string_view{} : text.substr(first);
    text = text.substr(0, text.find_last_not_of(" \t") + 1);
    std::string shown;
    for (const char c : text) {
        shown += c >= ' ' && c <= '~' ? c : '?';
    }
    return Abridged(shown, limit);
}

// What the service said after its marker.
std::string ServiceWords(std::string_view text) {
    if (const auto marker = text.find("ERROR:"); marker != std::string_view::npos) {
        text.remove_prefix(marker + 6);
    }
    return Shown(text, kServiceTextLimit);
}

// The bytes of the UTF-8 character that begins with `lead`.
std::size_t CharacterBytes(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

std::string NextTry(const CycleOutcome& outcome) {
    return outcome.nextTry ? std::string(kDash) + "next try " + ClockText(*outcome.nextTry) : "";
}

}  // namespace

std::string StatusText(const CycleOutcome& outcome, const std::string& host) {
    using Kind = CycleOutcome::Kind;
    const std::string at = ClockText(outcome.when);
    const std::string address = Shown(outcome.address, kAddressLimit);
    std::string subject = Shown(host, kHostLimit);
    for (const std::string& shown : {address, Shown(outcome.address6, kAddressLimit)}) {
        if (!shown.empty()) {
            subject += (subject.empty() ? "" : " ") + shown;
        }
    }
    const std::string lead = subject.empty() ? "" : subject + std::string(kDash);
    // Why the AAAA record is left alone, when IPv6 is ticked.
    const std::string noIpv6 =
        outcome.ipv6Missing.empty() ? "" : std::string(kDash) + outcome.ipv6Missing;
    // What the zone's own servers show, when they were asked.
    const std::string dns = outcome.dns.state == DnsState::Unasked
                                ? ""
                                : std::string(kDash) + Shown(DnsStateText(outcome.dns), kDnsLimit);
    // Why the published address cannot reach this machine, when the gateway shows it.
    const std::string nat =
        outcome.upstreamNat.empty()
            ? ""
            : std::string(kDash) + UpstreamNatText(Shown(outcome.upstreamNat, kAddressLimit));
    switch (outcome.kind) {
        case Kind::Updated:
            return lead + "updated " + at + dns + noIpv6 + nat;
        case Kind::Unchanged:
            return lead + "unchanged, checked " + at + dns + noIpv6 + nat;
        case Kind::Refused: {
            const std::string said = ServiceWords(outcome.serviceText);
            return "Update refused " + at + (said.empty() ? "" : " (" + said + ")") +
                   NextTry(outcome);
        }
        case Kind::NotDelivered:
            return "Update not delivered " + at + " (" + DeliveryWhy(outcome) + ")" +
                   NextTry(outcome);
        case Kind::CheckFailed:
            return "Address check failed " + at + " (" + CheckWhy(outcome.checkFailure) + ")" +
                   NextTry(outcome);
        case Kind::NothingToDo:
            return "No account set " + at;
    }
    return {};
}

std::string OutcomeKey(const CycleOutcome& o) {
    return std::to_string(static_cast<int>(o.kind)) + '\n' + o.address + '\n' + o.address6 + '\n' +
           o.ipv6Missing + '\n' + std::to_string(static_cast<int>(o.checkFailure)) + '\n' +
           std::to_string(static_cast<int>(o.deliveryFailure)) + '\n' +
           std::to_string(o.exitStatus) + '\n' + o.serviceText + '\n' + o.scriptErrorText + '\n' +
           std::to_string(static_cast<int>(o.dns.state)) + '\n' + o.dns.shows + '\n' +
           o.upstreamNat;
}

std::string HistoryLine(const CycleOutcome& outcome, const std::string& host) {
    return LocalText(outcome.when, "%Y-%m-%d") + " " + StatusText(outcome, host);
}

std::string TrayTip(const std::string& status) {
    if (status.empty()) {
        return kTrayHint;
    }
    const std::string hint = std::string("\n") + kTrayHint;
    // Every character here is in the Basic Multilingual Plane: one UTF-16 unit each.
    const std::size_t room = kTrayTipLimit - hint.size();
    std::size_t characters = 0;
    std::size_t keep = 0;  // the bytes of the first room - 1 characters
    for (std::size_t i = 0; i < status.size(); i += CharacterBytes(status[i])) {
        if (++characters == room) {
            keep = i;
        }
    }
    if (characters <= room) {
        return status + hint;
    }
    // Longer: it ends at a word's end, with an ellipsis in the last unit.
    const std::string_view head = HeadOf(status, keep);
    return std::string(head) + std::string(kEllipsis) + hint;
}

}  // namespace ddns
