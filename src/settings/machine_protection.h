// Sealing a password to this machine, as a platform does it.
#pragma once

#include <optional>
#include <string>

namespace ddns {

// Protects secrets for this machine: any local user can unprotect a block made here, nobody
// can on another machine.
class MachineProtection {
public:
    virtual ~MachineProtection() = default;
    // nullopt when protecting failed.
    virtual std::optional<std::string> Protect(const std::string& clear) = 0;
    // nullopt for a block made elsewhere, or damaged.
    virtual std::optional<std::string> Unprotect(const std::string& block) = 0;
};

}  // namespace ddns
