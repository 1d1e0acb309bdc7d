// `TRegistry`: the registry accessor the settings are read and written through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/registry_hive.h"

namespace ddns {

// The typed accessor over one open key of the machine-wide hive. Reads and writes use the
// encodings the stored settings have always had: text as bytes plus one NUL, integers as
// little-endian signed 32-bit REG_DWORD, flags as REG_DWORD 1/0 (anything but 0 reads as yes).
class TRegistry {
public:
    explicit TRegistry(RegistryHive& hive) : hive_(hive) {}

    bool KeyExists(std::string_view path) { return hive_.KeyExists(path); }
    bool OpenKey(std::string_view path, bool create);

    bool ValueExists(const std::string& name);
    // REG_NONE when the value is missing.
    std::uint32_t GetDataType(const std::string& name);

    std::string ReadString(const std::string& name);
    std::int32_t ReadInteger(const std::string& name);
    bool ReadBool(const std::string& name) { return ReadInteger(name) != 0; }
    std::string ReadBinaryData(const std::string& name);

    void WriteString(const std::string& name, std::string_view text);
    void WriteInteger(const std::string& name, std::int32_t value);
    void WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }
    void WriteBinaryData(const std::string& name, std::string_view bytes);

    // Answers whether the value was deleted; never raises.
    bool DeleteValue(const std::string& name);

private:
    std::optional<RegValue> Query(const std::string& name);
    void Write(const std::string& name, const RegValue& value);

    RegistryHive& hive_;
    std::optional<std::string> key_;
};

}  // namespace ddns
