/*
 * Keeps registry keys and values in memory and hands them out through the RegistryHive interface.
 * Tests prepare a key with Put and inspect it with Get, which go past the switches that make the
 * interface refuse. Opening, setting and deleting depend on writable; reading does not. Sz and
 * Dword build values in the byte form the registry uses.
 */
#pragma once

#include "settings/hive_format.h"
#include "settings/registry_hive.h"

namespace ddns::test {

// An in-memory hive that can be told to refuse full access, and counts its writes.
class FakeHive : public RegistryHive {
public:
    Hive hive;
    bool writable = true;
    int writes = 0;
    int writesLeft = -1;  // the writes it takes before it refuses all (the power goes); -1: any

    bool KeyExists(std::string_view path) override { return hive.Find(path) != nullptr; }
    bool OpenKey(std::string_view path, bool create) override {
        if (!writable) {
            return false;
        }
        if (create) {
            hive.Ensure(path);
        }
        return hive.Find(path) != nullptr;
    }
    std::optional<RegValue> QueryValue(std::string_view key, std::string_view name) override {
        const HiveKey* k = hive.Find(key);
        const RegValue* v = k ? k->Find(name) : nullptr;
        return v ? std::optional<RegValue>(*v) : std::nullopt;
    }
    // Refused writes are not counted. With writesLeft at 2, two calls succeed and bring it to 0,
    // and the third fails; -1 is never counted down.
    bool SetValue(std::string_view key, std::string_view name, const RegValue& value) override {
        HiveKey* k = hive.Find(key);
        if (!writable || !k || writesLeft == 0) {
            return false;
        }
        if (writesLeft > 0) {
            --writesLeft;
        }
        ++writes;
        k->Set(name, value);
        return true;
    }
    bool DeleteValue(std::string_view key, std::string_view name) override {
        HiveKey* k = hive.Find(key);
        return writable && k && k->Erase(name);
    }

    // Helpers for setting up and inspecting a key.
    void Put(std::string_view key, std::string_view name, RegValue value) {
        hive.Ensure(key).Set(name, value);
    }
    const RegValue* Get(std::string_view key, std::string_view name) const {
        const HiveKey* k = hive.Find(key);
        return k ? k->Find(name) : nullptr;
    }
};

inline RegValue Sz(std::string text) {
    text.push_back('\0');
    return {REG_SZ, std::move(text)};
}

// Lowest byte first: 0x0102 is stored as 02 01 00 00.
inline RegValue Dword(std::uint32_t v) {
    std::string data(4, '\0');
    for (std::size_t i = 0; i < 4; ++i)
        data[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return {REG_DWORD, data};
}

}  // namespace ddns::test
