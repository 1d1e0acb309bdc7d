// A store of registry keys and values, as a platform keeps them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ddns {

// Registry value types, numbered as the Windows registry numbers them.
enum RegType : std::uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
};

struct RegValue {
    std::uint32_t type = REG_NONE;
    std::string data;  // raw bytes as the registry holds them

    bool operator==(const RegValue&) const = default;
};

// The machine-wide hive (HKEY_LOCAL_MACHINE in the 32-bit view). Key paths are relative to it,
// separated by backslashes; key and value names compare without regard to letter case.
// A store that cannot be read at all (an unparseable file) raises ERegistryException with a
// message that says so; every other failure is a false or empty answer.
class RegistryHive {
public:
    virtual ~RegistryHive() = default;

    // Read access only.
    virtual bool KeyExists(std::string_view path) = 0;
    // Full access: false when the key is missing (without create) or the caller may not write it.
    virtual bool OpenKey(std::string_view path, bool create) = 0;
    virtual std::optional<RegValue> QueryValue(std::string_view key, std::string_view name) = 0;
    virtual bool SetValue(std::string_view key, std::string_view name, const RegValue& value) = 0;
    virtual bool DeleteValue(std::string_view key, std::string_view name) = 0;
};

}  // namespace ddns
