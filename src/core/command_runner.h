#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/process.h"

namespace ddns {

// The system's one way of running another program.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // The child's whole output, converted to the ANSI code page; empty when nothing could be
    // started. Raises nothing. Output holding "ERROR:" is shown in the error box first when
    // `showErrors` is set.
    virtual std::string RunCommand(const std::string& commandLine, bool showErrors,
                                   const std::optional<std::string>& input = std::nullopt) = 0;
};

// Runs a command line hidden and collects its standard output while the user interface stays
// alive. A child that outlives `timeLimit` is ended with everything it started, so a hung
// tool cannot hold every later update.
class ProcessCommandRunner : public CommandRunner {
public:
    static constexpr std::chrono::seconds kDefaultTimeLimit{180};

    ProcessCommandRunner(ProcessStarter& starter, MessagePump& pump, ErrorBox& box,
                         std::chrono::milliseconds timeLimit = kDefaultTimeLimit)
        : starter_(starter), pump_(pump), box_(box), timeLimit_(timeLimit) {}

    std::string RunCommand(const std::string& commandLine, bool showErrors,
                           const std::optional<std::string>& input = std::nullopt) override;

private:
    ProcessStarter& starter_;
    MessagePump& pump_;
    ErrorBox& box_;
    std::chrono::milliseconds timeLimit_;
};

}  // namespace ddns
