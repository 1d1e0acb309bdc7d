// Passwords protected for this machine with DPAPI.
#pragma once

#include "settings/machine_protection.h"

namespace ddns {

// The data protection API in the scope of the local machine, with prompts forbidden.
class Win32Protection : public MachineProtection {
public:
    std::optional<std::string> Protect(const std::string& clear) override;
    std::optional<std::string> Unprotect(const std::string& block) override;
};

}  // namespace ddns
