// The local channel's requests and blocks between the engine and its faces.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cycle_outcome.h"
#include "core/engine_link.h"
#include "core/settings_message.h"

namespace ddns {

// The local channel between the engine and its faces speaks ASCII lines. A face asks with one
// line: "update", "update force", "saved" or "saved force"; all but the first only from one who
// may change the machine's settings. Or it hands over its Save: "settings" or "settings force",
// then the values as "name=value" lines (settings_message.h), then an empty line; the engine
// answers with a "saved" block, with the reason when it refused. One who may also hands over
// the window's unsaved edits in the same form after "edits", unanswered: the engine's cycles use
// them until a Save, or until that face goes. The engine speaks in blocks: a
// line naming the block, then "name=value" lines, then an empty line. It greets each face with an
// "engine" block (whether that face may announce a Save) and sends an "outcome" block at the start
// and after every cycle. A value escapes backslash, line feed and carriage return with a backslash.
inline constexpr std::size_t kMaxRequestBytes = 64;  // with its line feed
// An outcome's texts go whole up to this, as a box of the face's own would show them; a
// block holds three, escaped.
inline constexpr std::size_t kMaxTextBytes = 64 * 1024;
inline constexpr std::size_t kMaxBlockBytes = 512 * 1024;
// What an engine keeps for a client that does not read, before it lets it go: two blocks.
inline constexpr std::size_t kMaxQueuedBytes = 2 * kMaxBlockBytes;

// A Save refused by the engine that keeps the machine's settings; the engine says more: who may.
inline constexpr const char* kMachineKeepsSettings =
    "These settings are the machine's, kept by its update engine, and this user may not change "
    "them: nothing was saved";
// A face whose engine did not answer its Save.
inline constexpr const char* kEngineDidNotAnswer =
    "The machine's update engine did not answer: nothing was saved";

enum class EngineRequest {
    Update,
    UpdateForced,
    Saved,
    SavedForced,
    Settings,
    SettingsForced,
    Edits
};

// Whether "name=value" lines and an empty line follow the request's line.
constexpr bool CarriesValues(EngineRequest request) {
    return request == EngineRequest::Settings || request == EngineRequest::SettingsForced ||
           request == EngineRequest::Edits;
}

// The request a line holds (without its line feed); nullopt for anything else.
std::optional<EngineRequest> ParseEngineRequest(std::string_view line);
// The line that asks for `request`, with its line feed.
std::string EngineRequestLine(EngineRequest request);

// Reads a client's requests from its bytes as they arrive, by the channel's rules: a known
// line, a Save or a forced update only from one who may, no line longer than kMaxRequestBytes.
class EngineRequestReader {
public:
    struct Read {
        std::vector<EngineRequest> asked;
        std::vector<SettingsValues> settings;  // one for each request that carries values, in order
        std::optional<std::string> refusal;    // why the client is let go; nothing more is read
    };
    // Handed-over settings are read from anyone: whether they may be stored is the engine's
    // answer, not a broken rule.
    Read Add(std::string_view bytes, bool maySave);
    // A line, or a request's values, is begun and not ended.
    bool LineBegun() const { return !pending_.empty() || values_.has_value(); }

private:
    std::string pending_;
    std::optional<EngineRequest> settingsRequest_;
    std::optional<SettingsValues> values_;  // of the settings request being read
    std::size_t valueBytes_ = 0;
};

// Hands what a client asked for to the engine, in order, but for the requests that carry
// values, which HandValues hands on.
void ForwardRequests(const std::vector<EngineRequest>& asked, EngineRequests& engine);
// Hands the values among `read` to the engine, in order, at once: a Save's settings, whose
// answers it returns (`refusal()` for one who may not save), and the window's edits.
std::string HandValues(const EngineRequestReader::Read& read, bool maySave,
                       const std::function<std::string()>& refusal, EngineRequests& engine);

std::string EncodeWelcome(bool maySave);
// The answer to handed-over settings: stored, or why not.
std::string EncodeSavedAnswer(const std::optional<std::string>& refusal);
// Why a client that broke the channel's rules is let go.
std::string EncodeError(const std::string& reason);
// Texts longer than the channel carries are cut.
std::string EncodeOutcome(const CycleOutcome& outcome);

struct EngineBlock {
    enum class Type { Welcome, Outcome, Saved, Error };
    Type type = Type::Welcome;
    bool maySave = false;
    CycleOutcome outcome;
    std::optional<std::string> reason;  // a Save refused, or the client let go
};

// Takes the engine's welcome off the front of `blocks` (false when the first is not one) and
// the outcomes that follow it.
bool TakeWelcome(const std::vector<EngineBlock>& blocks, bool& maySave,
                 std::vector<CycleOutcome>& outcomes);
// The outcomes among `blocks`.
void TakeOutcomes(std::vector<EngineBlock>& blocks, std::vector<CycleOutcome>& outcomes);
// Why the engine let this client go, when `blocks` hold its error block.
std::optional<std::string> LetGoReason(const std::vector<EngineBlock>& blocks);
// Takes the outcomes among `blocks`, and the engine's answer to handed-over settings when it is
// there (why it refused, or nullopt once stored): false while it has not come. A client let go
// has its reason for an answer.
bool TakeSavedAnswer(std::vector<EngineBlock>& blocks, std::vector<CycleOutcome>& outcomes,
                     std::optional<std::string>& answer);
// How long a face waits for that answer.
inline constexpr std::chrono::seconds kSavedAnswerWait{5};

// Reads the engine's blocks from the bytes as they arrive, in pieces of any size.
class EngineBlockReader {
public:
    // Adds bytes and moves the blocks they complete to `blocks`. False when the bytes break the
    // format or a block outgrows kMaxBlockBytes: nothing more can be read then.
    bool Add(std::string_view bytes, std::vector<EngineBlock>& blocks);

private:
    std::string pending_;
};

}  // namespace ddns
