#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cycle_outcome.h"
#include "core/engine_link.h"

namespace ddns {

// The local channel between the engine and its faces speaks ASCII lines. A face asks with one
// line: "update", "update force", "saved" or "saved force"; all but the first only from one who
// may change the machine's settings. The engine speaks in blocks: a line naming the
// block, then "name=value" lines, then an empty line. It greets each face with an "engine"
// block (whether that face may announce a Save) and sends an "outcome" block at the start and
// after every cycle. A value escapes backslash, line feed and carriage return with a backslash.
inline constexpr std::size_t kMaxRequestBytes = 64;  // with its line feed
// An outcome's texts go whole up to this, as a box of the face's own would show them; a
// block holds three, escaped.
inline constexpr std::size_t kMaxTextBytes = 64 * 1024;
inline constexpr std::size_t kMaxBlockBytes = 512 * 1024;
// What an engine keeps for a client that does not read, before it lets it go: two blocks.
inline constexpr std::size_t kMaxQueuedBytes = 2 * kMaxBlockBytes;

enum class EngineRequest { Update, UpdateForced, Saved, SavedForced };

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
        std::optional<std::string> refusal;  // why the client is let go; nothing more is read
    };
    Read Add(std::string_view bytes, bool maySave);
    // A line is begun and not ended.
    bool LineBegun() const { return !pending_.empty(); }

private:
    std::string pending_;
};

// Hands what a client asked for to the engine, in order.
void ForwardRequests(const std::vector<EngineRequest>& asked, EngineRequests& engine);

std::string EncodeWelcome(bool maySave);
// Texts longer than the channel carries are cut.
std::string EncodeOutcome(const CycleOutcome& outcome);

struct EngineBlock {
    enum class Type { Welcome, Outcome };
    Type type = Type::Welcome;
    bool maySave = false;
    CycleOutcome outcome;
};

// Takes the engine's welcome off the front of `blocks` (false when the first is not one) and
// the outcomes that follow it.
bool TakeWelcome(const std::vector<EngineBlock>& blocks, bool& maySave,
                 std::vector<CycleOutcome>& outcomes);
// The outcomes among `blocks`.
void TakeOutcomes(std::vector<EngineBlock>& blocks, std::vector<CycleOutcome>& outcomes);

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
