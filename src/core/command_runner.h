// Runs a command line hidden, collecting its output within time and size bounds.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/process.h"

namespace ddns {

// How one run of a command ended, with the output it gave.
struct CommandResult {
    enum class End {
        NotStarted,   // the program could not be started
        Exited,       // the child ended by itself
        TimeLimit,    // ended by the runner at the time bound
        OutputLimit,  // ended by the runner when its output passed the cap
    };
    End end = End::NotStarted;
    int exitStatus = -1;  // the child's exit status when it exited; -1 when unknown
    std::string output;
    // When nothing started: why, and the command line's first token, for a message.
    StartFailure failure = StartFailure::Refused;
    std::string program;
    unsigned long systemError = 0;  // the system's own number for a refusal, when it gave one

    // Ended by itself with status 0: the only run whose output is the whole answer.
    bool Succeeded() const { return end == End::Exited && exitStatus == 0; }
};

// The system's one way of running another program.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Runs the command and says how it ended, and nothing more. Raises nothing.
    virtual CommandResult Run(const std::string& commandLine,
                              const std::optional<std::string>& input) = 0;

    // The child's output, converted to the ANSI code page; empty when nothing could be
    // started.
    std::string RunCommand(const std::string& commandLine,
                           const std::optional<std::string>& input = std::nullopt) {
        return Run(commandLine, input).output;
    }
};

// The box text for a program that could not be started.
std::string StartFailureText(const std::string& program, StartFailure failure,
                             unsigned long systemError = 0);

// Runs a command line hidden and collects its standard output while the user interface stays
// alive. A child that outlives `timeLimit`, or writes more than kMaxOutputBytes, is ended with
// everything it started, so a hung or runaway tool cannot hold every later update.
class ProcessCommandRunner : public CommandRunner {
public:
    static constexpr std::chrono::seconds kDefaultTimeLimit{180};
    static constexpr std::size_t kMaxOutputBytes = 16 * 1024 * 1024;

    ProcessCommandRunner(ProcessStarter& starter, MessagePump& pump,
                         std::chrono::milliseconds timeLimit = kDefaultTimeLimit,
                         const MonotonicClock& clock = SteadyClock())
        : starter_(starter), pump_(pump), timeLimit_(timeLimit), clock_(clock) {}

    CommandResult Run(const std::string& commandLine,
                      const std::optional<std::string>& input) override;

private:
    void Collect(ChildProcess& child, CommandResult& result);

    ProcessStarter& starter_;
    MessagePump& pump_;
    std::chrono::milliseconds timeLimit_;
    const MonotonicClock& clock_;
};

}  // namespace ddns
