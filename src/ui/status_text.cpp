/*
 * Turns the outcome of an update cycle into one line of UTF-8 for the user, and fits such a line
 * above the tray's hint. `StatusText` picks the sentence by the outcome's kind and fills it from
 * small helpers for the time, the reason and the next try. Text from outside passes through
 * `Shown` first, so the dash is the only character beyond ASCII that a status contains. `TrayTip`
 * works on the finished line and knows nothing of outcomes. No state is kept between calls.
 */
#include "ui/status_text.h"

#include <algorithm>
#include <ctime>
#include <string_view>

namespace ddns {
namespace {

constexpr std::string_view kDash = " \xE2\x80\x94 ";  // an em dash between spaces
constexpr std::size_t kServiceTextLimit = 60;
constexpr std::size_t kHostLimit = 60;
constexpr std::size_t kAddressLimit = 45;  // the longest IPv6 address text

std::string ClockText(WallTime when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
#ifdef _WIN32
    // The two platforms take the arguments in opposite order. Both fill the caller's `local`
    // instead of a buffer shared between threads.
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    // "14:05" needs five characters and the closing zero, so eight bytes are enough.
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

// The switch has no default, so a compiler can warn when a new failure has no text. `None` and
// values outside the enumeration end as "unknown".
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
        // An unlisted status is shown by its number, so the user still has something to look up.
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

// Text from outside (the service, a script, the settings) as the tip can show it: its first
// line without the blanks around it, printable ASCII only, cut at `limit` characters.
std::string Shown(std::string_view text, std::size_t limit) {
    // With no line break `find_first_of` gives npos, and `substr` keeps the whole text.
    text = text.substr(0, text.find_first_of("\r\n"));
    const auto first = text.find_first_not_of(" \t");
    text = first == std::string_view::npos ? std::string_view{} : text.substr(first);
    // For an empty text npos + 1 wraps to 0, so the result stays empty.
    text = text.substr(0, text.find_last_not_of(" \t") + 1);
    std::string shown;
    for (const char c : text.substr(0, limit)) {
        shown += c >= ' ' && c <= '~' ? c : '?';
    }
    // The dots come on top of the limit: 60 characters stay whole, while 61 become 60 and "...",
    // 63 in all.
    return text.size() > limit ? shown + "..." : shown;
}

// What the service said after its marker.
std::string ServiceWords(std::string_view text) {
    if (const auto marker = text.find("ERROR:"); marker != std::string_view::npos) {
        // 6 is the length of "ERROR:", so "x ERROR: bad login" leaves " bad login", and `Shown`
        // trims the blank. Text without the marker is used whole.
        text.remove_prefix(marker + 6);
    }
    return Shown(text, kServiceTextLimit);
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
    // Joins host and addresses with single blanks and skips the empty ones, so a missing host
    // leaves no blank in front.
    for (const std::string& shown : {address, Shown(outcome.address6, kAddressLimit)}) {
        if (!shown.empty()) {
            subject += (subject.empty() ? "" : " ") + shown;
        }
    }
    // Only the two successful kinds use this lead; failures begin with what went wrong, so a tip
    // that is cut short still says it.
    const std::string lead = subject.empty() ? "" : subject + std::string(kDash);
    switch (outcome.kind) {
        case Kind::Updated:
            return lead + "updated " + at;
        case Kind::Unchanged:
            return lead + "unchanged, checked " + at;
        case Kind::Refused: {
            const std::string said = ServiceWords(outcome.serviceText);
            // The brackets are dropped when the service gave no words, so "()" never appears.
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

std::string TrayTip(const std::string& status) {
    const std::string hint = std::string("\n") + kTrayHint;
    // Every character here is in the Basic Multilingual Plane: one UTF-16 unit each.
    std::size_t room = kTrayTipLimit - hint.size();
    std::size_t end = 0;
    while (end < status.size() && room > 0) {
        const auto lead = static_cast<unsigned char>(status[end]);
        // The lead byte tells the length of the character, so a cut never splits one. With room
        // for 3, "a — b" stops after the dash: 1 + 1 + 3 = 5 bytes.
        end += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        --room;
    }
    // A sequence broken off at the end of the text could push `end` past it.
    end = std::min(end, status.size());
    // Before the first cycle there is no status, and the hint stands alone without the line break.
    return status.empty() ? kTrayHint : status.substr(0, end) + hint;
}

}  // namespace ddns
