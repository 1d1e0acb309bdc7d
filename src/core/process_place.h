// The running program's own path and current folder.
#pragma once

#include <string>

namespace ddns {

// Where the program lives and runs: its executable, and the process's current directory.
class ProcessPlace {
public:
    virtual ~ProcessPlace() = default;
    virtual std::string ExecutablePath() = 0;
    // The executable's folder, up to and including the last path separator.
    virtual std::string ExecutableFolder() = 0;
    virtual bool SetCurrentDirectory(const std::string& folder) = 0;
};

}  // namespace ddns
