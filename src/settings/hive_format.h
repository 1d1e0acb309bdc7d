// The registry-export text format of the settings file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "settings/registry_hive.h"

namespace ddns {

// The machine-wide hive as text in the style of a registry export, so a person can read and
// edit it and every value type can be kept:
//   [HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]
//   "username"="bob"          REG_SZ with one trailing NUL
//   "interval"=dword:00000001 REG_DWORD of 4 bytes
//   "password"=hex:01,02      REG_BINARY
//   "x"=hex(2):25,00          REG_EXPAND_SZ; hex(N): any other type, or a REG_SZ or REG_DWORD
//                             whose bytes the short forms cannot show
// Key and value names compare without regard to ASCII letter case.
// Names are found through an index of their lower-case form, so a large hive is read and
// searched in linear time; change the lists only through the member functions.
struct HiveKey {
    std::string path;  // without leading or trailing backslash
    std::vector<std::pair<std::string, RegValue>> values;

    const RegValue* Find(std::string_view name) const;
    void Set(std::string_view name, const RegValue& value);
    bool Erase(std::string_view name);

    bool operator==(const HiveKey& other) const {
        return path == other.path && values == other.values;
    }

private:
    std::unordered_map<std::string, std::size_t> index_;  // lower-case name -> place in values
};

struct Hive {
    std::vector<HiveKey> keys;

    const HiveKey* Find(std::string_view path) const;
    HiveKey* Find(std::string_view path);
    // Creates the key and every missing key above it.
    HiveKey& Ensure(std::string_view path);

    bool operator==(const Hive& other) const { return keys == other.keys; }

private:
    HiveKey& Add(std::string_view path);
    std::unordered_map<std::string, std::size_t> index_;  // lower-case path -> place in keys
};

// Trims the backslashes around a key path.
std::string_view NormalizeKeyPath(std::string_view path);

// nullopt and a message naming the line when the text is not a hive.
std::optional<Hive> ParseHive(std::string_view text, std::string& error);
std::string SerializeHive(const Hive& hive);

}  // namespace ddns
