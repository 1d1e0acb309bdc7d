#pragma once

#include "settings/machine_protection.h"

namespace ddns::test {

// Marks a block with the machine's name; another machine cannot read it.
class FakeProtection : public MachineProtection {
public:
    std::string machine = "m1";
    bool fail = false;
    std::optional<std::string> Protect(const std::string& clear) override {
        if (fail)
            return std::nullopt;
        return machine + ":" + clear;
    }
    std::optional<std::string> Unprotect(const std::string& block) override {
        if (!block.starts_with(machine + ":"))
            return std::nullopt;
        return block.substr(machine.size() + 1);
    }
};

}  // namespace ddns::test
