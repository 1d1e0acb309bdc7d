// Child processes on Windows: hidden, in a job object, read, bounded and ended.
#pragma once

#include "core/process.h"

namespace ddns {

// Starts children with CreateProcessA, hidden, with standard output into a pipe and standard
// input from a second one; only those two handles reach the child (a handle list). Each child
// runs in a job object of its own so that Terminate ends it with everything it started; where
// the system refuses the job, Terminate ends the child itself.
class Win32ProcessStarter : public ProcessStarter {
public:
    StartedChild Start(const std::string& commandLine,
                       const std::optional<std::string>& input) override;
    void OemToAnsi(char* chunk) override;
};

}  // namespace ddns
