#pragma once

#include "core/process.h"

namespace ddns {

// Starts children with CreateProcessA, hidden, with standard output into a pipe and standard
// input from a second one; only those two handles reach the child (a handle list). Each child
// runs in a job object of its own so that Terminate ends it with everything it started.
class Win32ProcessStarter : public ProcessStarter {
public:
    std::unique_ptr<ChildProcess> Start(const std::string& commandLine,
                                        const std::optional<std::string>& input) override;
    void OemToAnsi(char* chunk) override;
};

}  // namespace ddns
