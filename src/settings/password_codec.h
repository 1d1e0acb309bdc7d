// The password as stored: protected for the machine, or as older versions kept it.
#pragma once

#include <string>

#include "settings/machine_protection.h"

namespace ddns {

// The value `password` as the store holds it: a protected block (REG_BINARY) or a text.
struct StoredPassword {
    bool binary = false;
    std::string bytes;

    bool operator==(const StoredPassword&) const = default;
};

class PasswordCodec {
public:
    explicit PasswordCodec(MachineProtection& protection) : protection_(protection) {}

    // Raises "Failed to set data for 'password'" when protecting fails.
    StoredPassword EncodePassword(const std::string& password);
    // Never raises: a block that cannot be unprotected gives the empty password, a text is
    // read as legacy Base64.
    std::string DecodePassword(const StoredPassword& stored);

private:
    MachineProtection& protection_;
};

}  // namespace ddns
