// The local channel's requests and blocks between the engine and its faces.
#include "core/engine_messages.h"

#include <chrono>
#include <cstdint>
#include <type_traits>

#include "core/channel_text.h"

namespace ddns {
namespace {

// The cast drops fractions of a second, so a time that crosses the channel comes back in whole
// seconds.
long long Seconds(WallTime time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

WallTime AtSeconds(long long seconds) {
    return WallTime(std::chrono::seconds(seconds));
}

// An outcome's text, cut past its bound.
void TextField(std::string& out, std::string_view name, std::string_view value) {
    // The cut comes before escaping, which can double a text. Three texts at the full 64 KiB then
    // take at most 384 KiB of the 512 KiB a block may have.
    Field(out, name, CutOnCharacter(value, kMaxTextBytes));
}

void Field(std::string& out, std::string_view name, long long value) {
    // The qualifier is needed: inside this namespace the overload being defined hides the one in
    // ddns that takes text. TextField stands above this overload for the same reason.
    ddns::Field(out, name, std::to_string(value));
}

// Sets the outcome's field `name`; false for a value it cannot hold. Names it does not know
// are passed over, so a newer engine can say more.
bool SetOutcomeField(CycleOutcome& o, std::string_view name, const std::string& value) {
    constexpr long long kTimeBound = 1LL << 40;
    // Writes the target only when the number parses within its bounds, so a refused value leaves
    // the field as it was. The cast lets one lambda serve enums, integers and the flag.
    auto set = [&](auto& target, long long low, long long high) {
        const auto number = Number(value, low, high);
        if (number) {
            target = static_cast<std::remove_reference_t<decltype(target)>>(*number);
        }
        return number.has_value();
    };
    // An enum travels as its number, and the enumerator named here is the highest accepted. A
    // value added beyond it must move this bound too, or the reader refuses the whole block.
    if (name == "kind")
        return set(o.kind, 0, static_cast<int>(CycleOutcome::Kind::NothingToDo));
    if (name == "check-failure")
        return set(o.checkFailure, 0, static_cast<int>(CheckFailure::StoreFailed));
    if (name == "delivery-failure")
        return set(o.deliveryFailure, 0, static_cast<int>(DeliveryFailure::OutputLimit));
    if (name == "exit-status")
        return set(o.exitStatus, INT32_MIN, INT32_MAX);
    if (name == "try-again")
        return set(o.tryAgain, 0, 1);
    if (name == "when") {
        long long seconds = 0;
        // The time is assigned only after `set` succeeds; the comma expression then makes the
        // result true.
        return set(seconds, -kTimeBound, kTimeBound) && ((o.when = AtSeconds(seconds)), true);
    }
    if (name == "next-try") {
        long long seconds = 0;
        return set(seconds, -kTimeBound, kTimeBound) && ((o.nextTry = AtSeconds(seconds)), true);
    }
    if (name == "dns")
        return set(o.dns.state, 0, static_cast<int>(DnsState::Refused));
    if (name == "dns-shows")
        o.dns.shows = value;
    if (name == "upstream-nat")
        o.upstreamNat = value;
    if (name == "address")
        o.address = value;
    if (name == "address6")
        o.address6 = value;
    if (name == "ipv6-missing")
        o.ipv6Missing = value;
    if (name == "service-text")
        o.serviceText = value;
    if (name == "error-text")
        o.errorText = value;
    if (name == "script-error-text")
        o.scriptErrorText = value;
    return true;
}

// Reads one block without its closing empty line. An unknown type or a malformed line fails the
// whole block, while unknown field names are passed over.
std::optional<EngineBlock> ParseBlock(std::string_view text) {
    const std::size_t firstEnd = text.find('\n');
    const std::string_view type = text.substr(0, firstEnd);
    EngineBlock block;
    using Type = EngineBlock::Type;
    if (type == "engine") {
        block.type = Type::Welcome;
    } else if (type == "outcome") {
        block.type = Type::Outcome;
    } else if (type == "saved") {
        block.type = Type::Saved;
    } else if (type == "error") {
        block.type = Type::Error;
    } else {
        return std::nullopt;
    }
    // A block may be its type line alone: a Save that was stored arrives here as just "saved",
    // with no line feed, and leaves no fields to read.
    std::string_view rest = firstEnd == text.npos ? "" : text.substr(firstEnd + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == rest.npos ? "" : rest.substr(end + 1);
        auto field = ParseField(line);
        if (!field) {
            return std::nullopt;
        }
        auto& [name, value] = *field;
        if (block.type == Type::Welcome) {
            if (name == "may-save" && (value == "0" || value == "1")) {
                block.maySave = value == "1";
            } else if (name == "may-save") {
                return std::nullopt;
            }
        } else if (block.type == Type::Outcome) {
            if (!SetOutcomeField(block.outcome, name, value)) {
                return std::nullopt;
            }
        } else if (name == "reason") {
            block.reason = std::move(value);  // why a Save was refused, or the client let go
        }
    }
    return block;
}

}  // namespace

// The match is exact: a trailing space or carriage return makes the line unknown, which ends the
// client's connection in EngineRequestReader. Each line here needs its twin in EngineRequestLine.
std::optional<EngineRequest> ParseEngineRequest(std::string_view line) {
    if (line == "update")
        return EngineRequest::Update;
    if (line == "update force")
        return EngineRequest::UpdateForced;
    if (line == "saved")
        return EngineRequest::Saved;
    if (line == "saved force")
        return EngineRequest::SavedForced;
    if (line == "settings")
        return EngineRequest::Settings;
    if (line == "settings force")
        return EngineRequest::SettingsForced;
    if (line == "edits")
        return EngineRequest::Edits;
    return std::nullopt;
}

std::string EngineRequestLine(EngineRequest request) {
    switch (request) {
        case EngineRequest::Update:
            return "update\n";
        case EngineRequest::UpdateForced:
            return "update force\n";
        case EngineRequest::Saved:
            return "saved\n";
        case EngineRequest::SavedForced:
            return "saved force\n";
        case EngineRequest::Settings:
            return "settings\n";
        case EngineRequest::SettingsForced:
            return "settings force\n";
        case EngineRequest::Edits:
            return "edits\n";
    }
    return {};
}

// Works as two states: with `values_` empty a line is a request, otherwise it is a value of
// `settingsRequest_`. Both states and the unfinished tail in `pending_` outlast the call, so a
// request may arrive in any number of pieces.
EngineRequestReader::Read EngineRequestReader::Add(std::string_view bytes, bool maySave) {
    Read read;
    pending_.append(bytes);
    // Clearing both lists drops even the good requests that came in the same bytes, so none of
    // them is carried out for a client that is let go.
    auto refuse = [&read](const char* reason) {
        read.refusal = reason;
        read.asked.clear();
        read.settings.clear();
        return read;
    };
    // Takes whole lines only. From "update\nsav" it reads Update and keeps "sav" for the next
    // call.
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (values_) {
            // Counts the raw line with its line feed, on top of the request's own line, so many
            // short values are bounded as well as one long one.
            valueBytes_ += line.size() + 1;
            if (valueBytes_ > kMaxSettingsBytes) {
                return refuse("request too long");
            }
            if (!line.empty()) {
                auto field = ParseField(line);
                if (!field) {
                    return refuse("unknown request");
                }
                values_->emplace_back(std::string(field->first), std::move(field->second));
                continue;
            }
            // The empty line completes the request. Only now do it and its values join the two
            // lists, together, which keeps them in step for HandValues.
            read.asked.push_back(*settingsRequest_);
            read.settings.push_back(std::move(*values_));
            values_.reset();
            continue;
        }
        const auto request = ParseEngineRequest(line);
        if (!request) {
            return refuse("unknown request");
        }
        // Edits have no answer that could carry a refusal, so they are stopped here, before any
        // values are read. Settings pass, and HandValues answers them.
        if (*request == EngineRequest::Edits && !maySave) {
            return refuse("this user may not change the machine's settings");
        }
        if (CarriesValues(*request)) {
            settingsRequest_ = request;
            values_.emplace();
            valueBytes_ = line.size() + 1;
            continue;
        }
        if (*request != EngineRequest::Update && !maySave) {
            return refuse("this user may not change the machine's settings");
        }
        read.asked.push_back(*request);
    }
    // What is left has no line feed yet and needs at least one more byte, so reaching the bound
    // already means exceeding it: 64 pending bytes can only become a line of 65 or more.
    const std::size_t bound = values_ ? kMaxSettingsBytes - valueBytes_ : kMaxRequestBytes;
    if (pending_.size() >= bound) {
        return refuse("request too long");
    }
    return read;
}

void ForwardRequests(const std::vector<EngineRequest>& asked, EngineRequests& engine) {
    for (EngineRequest request : asked) {
        switch (request) {
            case EngineRequest::Update:
            case EngineRequest::UpdateForced:
                engine.CycleAsked(request == EngineRequest::UpdateForced);
                break;
            case EngineRequest::Saved:
            case EngineRequest::SavedForced:
                engine.SaveAnnounced(request == EngineRequest::SavedForced);
                break;
            // Listed without action because these need their values: a caller must pass the same
            // read to HandValues as well, or they are lost.
            case EngineRequest::Settings:
            case EngineRequest::SettingsForced:
            case EngineRequest::Edits:
                break;
        }
    }
}

std::string HandValues(const EngineRequestReader::Read& read, bool maySave,
                       const std::function<std::string()>& refusal, EngineRequests& engine) {
    std::string answers;
    std::size_t next = 0;
    for (EngineRequest request : read.asked) {
        if (!CarriesValues(request)) {
            continue;
        }
        // `next` moves only for requests that carry values. For Update, Settings, Edits, the first
        // entry belongs to Settings and the second to Edits.
        const SettingsValues& values = read.settings[next++];
        // There is no check of `maySave` here: it relies on the reader having refused edits from
        // one who may not save, so both must be given the same right.
        if (request == EngineRequest::Edits) {
            engine.EditsHanded(values);
            continue;
        }
        // `refusal` is called only for one who may not save, and the engine then never sees the
        // values. Each Save adds one block, so the answers keep the order of the requests.
        answers += EncodeSavedAnswer(
            maySave ? engine.SettingsHanded(values, request == EngineRequest::SettingsForced)
                    : std::optional(refusal()));
    }
    return answers;
}

// Despite its name it removes nothing: `blocks` stay whole and outcomes are copied. On false,
// `maySave` and `outcomes` are untouched.
bool TakeWelcome(const std::vector<EngineBlock>& blocks, bool& maySave,
                 std::vector<CycleOutcome>& outcomes) {
    if (blocks.empty() || blocks.front().type != EngineBlock::Type::Welcome) {
        return false;
    }
    maySave = blocks.front().maySave;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        if (blocks[i].type == EngineBlock::Type::Outcome) {
            outcomes.push_back(blocks[i].outcome);
        }
    }
    return true;
}

void TakeOutcomes(std::vector<EngineBlock>& blocks, std::vector<CycleOutcome>& outcomes) {
    // Outcomes are moved out, so a second pass over the same blocks would add emptied ones.
    // Reasons stay in place for LetGoReason.
    for (EngineBlock& block : blocks) {
        if (block.type == EngineBlock::Type::Outcome) {
            outcomes.push_back(std::move(block.outcome));
        }
    }
}

std::optional<std::string> LetGoReason(const std::vector<EngineBlock>& blocks) {
    for (const EngineBlock& block : blocks) {
        if (block.type == EngineBlock::Type::Error)
            return block.reason.value_or("no reason given");
    }
    return std::nullopt;
}

bool TakeSavedAnswer(std::vector<EngineBlock>& blocks, std::vector<CycleOutcome>& outcomes,
                     std::optional<std::string>& answer) {
    bool answered = false;
    // The loop goes on after the answer, so outcomes that arrived behind it in the same bytes are
    // not lost.
    for (EngineBlock& block : blocks) {
        if (block.type == EngineBlock::Type::Outcome) {
            outcomes.push_back(std::move(block.outcome));
        } else if (!answered && block.type != EngineBlock::Type::Welcome) {
            answered = true;
            // An empty `answer` means stored, so an error block without a reason must be given a
            // text, or a failed Save would pass for a success.
            answer = block.type == EngineBlock::Type::Error && !block.reason
                         ? std::optional<std::string>(kEngineDidNotAnswer)
                         : std::move(block.reason);
        }
    }
    return answered;
}

std::string EncodeWelcome(bool maySave) {
    return std::string("engine\nmay-save=") + (maySave ? "1" : "0") + "\n\n";
}

std::string EncodeSavedAnswer(const std::optional<std::string>& refusal) {
    // A stored Save is "saved" and an empty line. The presence of a reason alone marks a refusal,
    // so even an empty one counts.
    std::string out = "saved\n";
    if (refusal) {
        TextField(out, "reason", *refusal);
    }
    return out + "\n";
}

std::string EncodeError(const std::string& reason) {
    std::string out = "error\n";
    TextField(out, "reason", reason);
    return out + "\n";
}

// The names and number ranges must agree with SetOutcomeField. Enums go out as their numbers, so
// reordering enumerators changes what a face built earlier understands.
std::string EncodeOutcome(const CycleOutcome& o) {
    std::string out = "outcome\n";
    Field(out, "kind", static_cast<int>(o.kind));
    Field(out, "when", Seconds(o.when));
    TextField(out, "address", o.address);
    TextField(out, "address6", o.address6);
    TextField(out, "ipv6-missing", o.ipv6Missing);
    Field(out, "check-failure", static_cast<int>(o.checkFailure));
    Field(out, "delivery-failure", static_cast<int>(o.deliveryFailure));
    Field(out, "exit-status", o.exitStatus);
    TextField(out, "service-text", o.serviceText);
    Field(out, "try-again", o.tryAgain ? 1 : 0);
    // Left out when no next try is set; the reader's field then stays empty, where a zero would
    // have meant a real time.
    if (o.nextTry) {
        Field(out, "next-try", Seconds(*o.nextTry));
    }
    TextField(out, "error-text", o.errorText);
    TextField(out, "script-error-text", o.scriptErrorText);
    Field(out, "dns", static_cast<int>(o.dns.state));
    TextField(out, "dns-shows", o.dns.shows);
    TextField(out, "upstream-nat", o.upstreamNat);
    return out + "\n";
}

bool EngineBlockReader::Add(std::string_view bytes, std::vector<EngineBlock>& blocks) {
    pending_.append(bytes);
    // Escaping keeps raw line feeds out of values, so two in a row can only be the end of a block.
    for (std::size_t end; (end = pending_.find("\n\n")) != pending_.npos;) {
        if (end + 2 > kMaxBlockBytes) {
            return false;
        }
        auto block = ParseBlock(std::string_view(pending_).substr(0, end));
        if (!block) {
            return false;
        }
        blocks.push_back(std::move(*block));
        pending_.erase(0, end + 2);
    }
    // The rest is an unfinished block that needs at least one more byte, so one already at the
    // bound cannot fit. Blocks completed before a failure remain in `blocks`.
    return pending_.size() < kMaxBlockBytes;
}

}  // namespace ddns
