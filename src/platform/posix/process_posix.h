// Child processes on Linux: started in a group of their own, read, bounded and ended.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/process.h"

namespace ddns {

// Starts children with posix_spawn, without a shell and without a controlling terminal, in a
// session of their own (so Terminate reaches what they start). The command line is split by
// the Windows rules; the program is looked up in the running program's folder, then the
// current directory, then PATH. Only the three standard descriptors reach the child. The OEM
// and ANSI code pages are both UTF-8 here, so conversion leaves text as it is.
class PosixProcessStarter : public ProcessStarter {
public:
    StartedChild Start(const std::string& commandLine,
                       const std::optional<std::string>& input) override;
    void OemToAnsi(char*) override {}
};

// Where Start finds `name`; empty when nowhere, with the reason in `why`.
std::string FindProgram(const std::string& name, StartFailure& why);

}  // namespace ddns
