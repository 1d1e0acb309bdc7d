// Passwords sealed to this machine with libsodium and the machine's key.
#pragma once

#include <optional>
#include <string>

#include "settings/machine_protection.h"

namespace ddns {

// Authenticated encryption (XSalsa20-Poly1305) under a random key kept in
// `<folder>/machine.key`, made on first use, readable by every local user and writable only
// by its owner. A block is: version byte, nonce, sealed bytes.
class SodiumProtection : public MachineProtection {
public:
    explicit SodiumProtection(std::string folder);

    std::optional<std::string> Protect(const std::string& clear) override;
    std::optional<std::string> Unprotect(const std::string& block) override;

private:
    std::optional<std::string> LoadKey(bool createMissing);

    std::string keyPath_;
};

}  // namespace ddns
