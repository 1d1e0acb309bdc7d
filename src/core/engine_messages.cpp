#include "core/engine_messages.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <type_traits>

namespace ddns {
namespace {

std::string Escaped(std::string_view value) {
    if (value.size() > kMaxTextBytes) {
        std::size_t cut = kMaxTextBytes;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) {
            --cut;  // not inside a UTF-8 character
        }
        value = value.substr(0, cut);
    }
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size()) {
            return std::nullopt;
        }
        switch (value[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

std::optional<long long> Number(std::string_view text, long long low, long long high) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

long long Seconds(WallTime time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

WallTime AtSeconds(long long seconds) {
    return WallTime(std::chrono::seconds(seconds));
}

void Field(std::string& out, std::string_view name, std::string_view value) {
    out.append(name).append("=").append(Escaped(value)).append("\n");
}

void Field(std::string& out, std::string_view name, long long value) {
    Field(out, name, std::to_string(value));
}

// Sets the outcome's field `name`; false for a value it cannot hold. Names it does not know
// are passed over, so a newer engine can say more.
bool SetOutcomeField(CycleOutcome& o, std::string_view name, const std::string& value) {
    constexpr long long kTimeBound = 1LL << 40;
    auto set = [&](auto& target, long long low, long long high) {
        const auto number = Number(value, low, high);
        if (number) {
            target = static_cast<std::remove_reference_t<decltype(target)>>(*number);
        }
        return number.has_value();
    };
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
        return set(seconds, -kTimeBound, kTimeBound) && ((o.when = AtSeconds(seconds)), true);
    }
    if (name == "next-try") {
        long long seconds = 0;
        return set(seconds, -kTimeBound, kTimeBound) && ((o.nextTry = AtSeconds(seconds)), true);
    }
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

std::optional<EngineBlock> ParseBlock(std::string_view text) {
    const std::size_t firstEnd = text.find('\n');
    const std::string_view type = text.substr(0, firstEnd);
    EngineBlock block;
    if (type == "engine") {
        block.type = EngineBlock::Type::Welcome;
    } else if (type == "outcome") {
        block.type = EngineBlock::Type::Outcome;
    } else {
        return std::nullopt;
    }
    std::string_view rest = firstEnd == text.npos ? "" : text.substr(firstEnd + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == rest.npos ? "" : rest.substr(end + 1);
        const std::size_t equals = line.find('=');
        if (equals == line.npos) {
            return std::nullopt;
        }
        const std::string_view name = line.substr(0, equals);
        const auto value = Unescaped(line.substr(equals + 1));
        if (!value) {
            return std::nullopt;
        }
        if (block.type == EngineBlock::Type::Welcome) {
            if (name == "may-save" && (*value == "0" || *value == "1")) {
                block.maySave = *value == "1";
            } else if (name == "may-save") {
                return std::nullopt;
            }
        } else if (!SetOutcomeField(block.outcome, name, *value)) {
            return std::nullopt;
        }
    }
    return block;
}

}  // namespace

std::optional<EngineRequest> ParseEngineRequest(std::string_view line) {
    if (line == "update")
        return EngineRequest::Update;
    if (line == "update force")
        return EngineRequest::UpdateForced;
    if (line == "saved")
        return EngineRequest::Saved;
    if (line == "saved force")
        return EngineRequest::SavedForced;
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
    }
    return {};
}

EngineRequestReader::Read EngineRequestReader::Add(std::string_view bytes, bool maySave) {
    Read read;
    pending_.append(bytes);
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        const auto request = ParseEngineRequest(std::string_view(pending_).substr(0, end));
        pending_.erase(0, end + 1);
        if (!request) {
            read.refusal = "unknown request";
        } else if (*request != EngineRequest::Update && !maySave) {
            read.refusal = "this user may not change the machine's settings";
        } else {
            read.asked.push_back(*request);
            continue;
        }
        read.asked.clear();
        return read;
    }
    if (pending_.size() >= kMaxRequestBytes) {
        read.refusal = "request too long";
        read.asked.clear();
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
        }
    }
}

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
    for (EngineBlock& block : blocks) {
        if (block.type == EngineBlock::Type::Outcome) {
            outcomes.push_back(std::move(block.outcome));
        }
    }
}

std::string EncodeWelcome(bool maySave) {
    return std::string("engine\nmay-save=") + (maySave ? "1" : "0") + "\n\n";
}

std::string EncodeOutcome(const CycleOutcome& o) {
    std::string out = "outcome\n";
    Field(out, "kind", static_cast<int>(o.kind));
    Field(out, "when", Seconds(o.when));
    Field(out, "address", o.address);
    Field(out, "address6", o.address6);
    Field(out, "ipv6-missing", o.ipv6Missing);
    Field(out, "check-failure", static_cast<int>(o.checkFailure));
    Field(out, "delivery-failure", static_cast<int>(o.deliveryFailure));
    Field(out, "exit-status", o.exitStatus);
    Field(out, "service-text", o.serviceText);
    Field(out, "try-again", o.tryAgain ? 1 : 0);
    if (o.nextTry) {
        Field(out, "next-try", Seconds(*o.nextTry));
    }
    Field(out, "error-text", o.errorText);
    Field(out, "script-error-text", o.scriptErrorText);
    return out + "\n";
}

bool EngineBlockReader::Add(std::string_view bytes, std::vector<EngineBlock>& blocks) {
    pending_.append(bytes);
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
    return pending_.size() < kMaxBlockBytes;
}

}  // namespace ddns
