// The settings store in the registry, in its 32-bit view.
#include "platform/win32/windows_api.h"

#include "platform/win32/registry_win32.h"

namespace ddns {
namespace {

// Added to each open and create here, so that 32-bit and 64-bit builds reach the same keys.
constexpr REGSAM kView = KEY_WOW64_32KEY;

// An open key, closed on every path.
class Key {
public:
    // A failed open is kept as a null key rather than thrown, so users of this class test get()
    // before using it.
    Key(HKEY root, const std::string& path, REGSAM access) {
        if (RegOpenKeyExA(root, path.c_str(), 0, access | kView, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    ~Key() {
        if (key_)
            RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

HKEY Win32RegistryHive::Root() const {
    return root_ == Win32Root::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

std::string Win32RegistryHive::Path(std::string_view path) const {
    // Trailing backslashes go, so "Software\App\" becomes "Software\App". The prefix is joined as
    // it stands and must bring its own separator.
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    return prefix_ + std::string(path);
}

// Asks for read rights only, so a key the account cannot write still counts as existing.
bool Win32RegistryHive::KeyExists(std::string_view path) {
    return Key(Root(), Path(path), READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS).get() !=
           nullptr;
}

bool Win32RegistryHive::OpenKey(std::string_view path, bool create) {
    // Nothing stays open after the call. Without create, the answer is whether the key opens with
    // full access, so a key that is merely readable gives false.
    if (!create) {
        return Key(Root(), Path(path), KEY_ALL_ACCESS).get() != nullptr;
    }
    HKEY key = nullptr;
    // Opens the key if it is already there and otherwise creates it, with missing parents.
    if (RegCreateKeyExA(Root(), Path(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS | kView, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

std::optional<RegValue> Win32RegistryHive::QueryValue(std::string_view key, std::string_view name) {
    Key k(Root(), Path(key), KEY_QUERY_VALUE);
    const std::string valueName(name);
    DWORD type = 0;
    // The first query only learns the size; the second fetches the bytes and is skipped for an
    // empty value.
    DWORD size = 0;
    if (!k.get() || RegQueryValueExA(k.get(), valueName.c_str(), nullptr, &type, nullptr, &size) !=
                        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::string data(size, '\0');
    if (size > 0 &&
        RegQueryValueExA(k.get(), valueName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The second query reports what it really wrote, which may be less than first announced.
    data.resize(size);
    return RegValue{type, std::move(data)};
}

bool Win32RegistryHive::SetValue(std::string_view key, std::string_view name,
                                 const RegValue& value) {
    Key k(Root(), Path(key), KEY_SET_VALUE);
    // The bytes are stored as given; no terminating null is added for string types.
    return k.get() && RegSetValueExA(k.get(), std::string(name).c_str(), 0, value.type,
                                     reinterpret_cast<const BYTE*>(value.data.data()),
                                     static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

bool Win32RegistryHive::DeleteValue(std::string_view key, std::string_view name) {
    Key k(Root(), Path(key), KEY_SET_VALUE);
    return k.get() && RegDeleteValueA(k.get(), std::string(name).c_str()) == ERROR_SUCCESS;
}

}  // namespace ddns
