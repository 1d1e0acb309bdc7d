// Runs a command line hidden, collecting its output within time and size bounds.
#include "core/command_runner.h"

#include <array>

namespace ddns {
namespace {

// Starts a child, gathers its converted output and reports how the run ended. Run hands a started
// child to Collect, which alternates short waits, message handling and bounded reads until the
// child ends or exceeds its time or output limit. Messages are handled between waits, so other
// work can happen in the middle of a run.
constexpr int kPollMs = 100;
constexpr std::size_t kChunk = 2400;
// Bounds one round of draining so a child that writes without pause cannot starve the pump.
constexpr std::size_t kDrainPerRound = 1024 * 1024;

}  // namespace

std::string StartFailureText(const std::string& program, StartFailure failure,
                             unsigned long systemError) {
    const char* why = failure == StartFailure::NotFound        ? "it was not found"
                      : failure == StartFailure::NotExecutable ? "it is not an executable program"
                                                               : "the system refused to start it";
    // The system's own number says why it refused, for whoever looks into it.
    const std::string number = failure == StartFailure::Refused && systemError != 0
                                   ? " (system error " + std::to_string(systemError) + ")"
                                   : "";
    return "Could not start \"" + program + "\": " + why + number + ".";
}

void ProcessCommandRunner::Collect(ChildProcess& child, CommandResult& result) {
    std::string& collected = result.output;
    // One byte more than is ever read, for the NUL that ends the text before conversion.
    std::array<char, kChunk + 1> chunk{};
    bool readable = true;
    // Takes what is in the pipe, up to `limit` bytes; false once reading has failed.
    auto drain = [&](std::size_t limit) {
        // Reading goes on at exactly kMaxOutputBytes, so that one more byte can tell a full output
        // from an excessive one. The excess stays below one chunk and overflowed cuts it off.
        for (std::size_t taken = 0; taken < limit && collected.size() <= kMaxOutputBytes;) {
            const long n = child.ReadAvailable(chunk.data(), kChunk);
            if (n <= 0) {
                // Zero means nothing is waiting now; a negative count means reading failed.
                return n == 0;
            }
            const auto size = static_cast<std::size_t>(n);
            chunk[size] = '\0';
            starter_.OemToAnsi(chunk.data());
            // Appends the count that was read, which relies on the conversion keeping the length.
            collected.append(chunk.data(), size);
            taken += size;
        }
        return true;
    };
    auto overflowed = [&] {
        if (collected.size() <= kMaxOutputBytes) {
            return false;
        }
        collected.resize(kMaxOutputBytes);
        child.Terminate();
        result.end = CommandResult::End::OutputLimit;
        return true;
    };

    const auto deadline = clock_.Now() + timeLimit_;
    while (true) {
        const auto state = child.WaitForEnd(kPollMs);
        pump_.ProcessMessages();
        // After a failed read no more is read, but the child is still waited for until it ends or
        // runs out of time.
        readable = readable && drain(kDrainPerRound);
        if (overflowed()) {
            return;
        }
        if (state == ChildProcess::State::Ended) {
            break;
        }
        // Checked after the end, so a child that finished during the last wait counts as exited,
        // even past the deadline.
        if (clock_.Now() >= deadline) {
            child.Terminate();
            result.end = CommandResult::End::TimeLimit;
            return;
        }
    }
    // What the pipe held when the child ended.
    for (std::size_t before = ~std::size_t{0}; readable && collected.size() != before;) {
        // Repeats until a round adds nothing; the largest possible start value makes the first
        // round run.
        before = collected.size();
        readable = drain(kDrainPerRound);
        if (overflowed()) {
            return;
        }
    }
    result.end = CommandResult::End::Exited;
    result.exitStatus = child.ExitStatus();
}

CommandResult ProcessCommandRunner::Run(const std::string& commandLine,
                                        const std::optional<std::string>& input) {
    CommandResult result;
    StartedChild started = starter_.Start(commandLine, input);
    if (!started.child) {
        result.failure = started.failure;
        result.program = std::move(started.program);
        result.systemError = started.systemError;
        return result;
    }
    Collect(*started.child, result);
    return result;
}

}  // namespace ddns
