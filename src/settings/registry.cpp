// `TRegistry`: the registry accessor the settings are read and written through.
#include "settings/registry.h"

#include "settings/errors.h"

namespace ddns {

// The open key is forgotten before the hive is asked. After a failed open, queries therefore find
// nothing and writes raise, rather than reaching the key opened before.
bool TRegistry::OpenKey(std::string_view path, bool create) {
    key_.reset();
    if (!hive_.OpenKey(path, create)) {
        return false;
    }
    key_ = std::string(path);
    return true;
}

std::optional<RegValue> TRegistry::Query(const std::string& name) {
    if (!key_) {
        return std::nullopt;
    }
    return hive_.QueryValue(*key_, name);
}

void TRegistry::Write(const std::string& name, const RegValue& value) {
    // Having no open key raises the same error as a refused write, so a caller that ignores the
    // answer of OpenKey still learns of the failure at its first write.
    if (!key_ || !hive_.SetValue(*key_, name, value)) {
        throw ERegistryException::SetData(name);
    }
}

bool TRegistry::ValueExists(const std::string& name) {
    return Query(name).has_value();
}

std::uint32_t TRegistry::GetDataType(const std::string& name) {
    auto value = Query(name);
    return value ? value->type : REG_NONE;
}

std::string TRegistry::ReadString(const std::string& name) {
    auto value = Query(name);
    // Emptiness is tested before the type, so a missing value or one without data reads as empty
    // text whatever its type; only a value holding data can raise for a wrong type.
    if (!value || value->data.empty()) {
        return {};
    }
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) {
        throw ERegistryException::InvalidType(name);
    }
    return value->data.substr(0, value->data.find('\0'));
}

std::int32_t TRegistry::ReadInteger(const std::string& name) {
    auto value = Query(name);
    // Size is tested before type: a ten-byte text raises the GetData error, a three-byte text the
    // InvalidType one.
    if (!value || value->data.size() > 4) {
        throw ERegistryException::GetData(name);
    }
    if (value->type != REG_DWORD) {
        throw ERegistryException::InvalidType(name);
    }
    std::uint32_t bits = 0;
    // Lowest byte first, with absent high bytes left at zero: the two bytes 2C 01 give 0x2C +
    // 0x100 = 300.
    for (std::size_t i = 0; i < value->data.size(); ++i) {
        bits |= std::uint32_t{static_cast<unsigned char>(value->data[i])} << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

std::string TRegistry::ReadBinaryData(const std::string& name) {
    auto value = Query(name);
    if (!value) {
        throw ERegistryException::GetData(name);
    }
    if (value->type != REG_BINARY) {
        throw ERegistryException::InvalidType(name);
    }
    return value->data;
}

void TRegistry::WriteString(const std::string& name, std::string_view text) {
    // The system's registry takes a C string: the text ends at its first NUL.
    text = text.substr(0, text.find('\0'));
    std::string data(text);
    data.push_back('\0');
    Write(name, {REG_SZ, std::move(data)});
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
    // Shifting the unsigned form keeps negative numbers intact: -1 is stored as FF FF FF FF and
    // reads back as -1.
    const auto bits = static_cast<std::uint32_t>(value);
    std::string data(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) {
        data[i] = static_cast<char>((bits >> (8 * i)) & 0xFFu);
    }
    Write(name, {REG_DWORD, std::move(data)});
}

void TRegistry::WriteBinaryData(const std::string& name, std::string_view bytes) {
    Write(name, {REG_BINARY, std::string(bytes)});
}

bool TRegistry::DeleteValue(const std::string& name) {
    // A hive may raise when its store cannot be read; that counts as not deleted, like a missing
    // key.
    try {
        return key_ && hive_.DeleteValue(*key_, name);
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace ddns
