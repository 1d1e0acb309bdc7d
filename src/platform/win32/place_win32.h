// The running program's place on Windows: its path and current folder.
#pragma once

#include "core/process_place.h"

namespace ddns {

class Win32Place : public ProcessPlace {
public:
    std::string ExecutablePath() override;
    std::string ExecutableFolder() override;
    bool SetCurrentDirectory(const std::string& folder) override;
};

}  // namespace ddns
