// Passwords protected for this machine with DPAPI.
#include "platform/win32/windows_api.h"

#include "platform/win32/protection_win32.h"

#include <wincrypt.h>

namespace ddns {
namespace {

// Copies the API's result into a string and releases the API's buffer; on failure there is no
// buffer to release.
std::optional<std::string> Take(BOOL ok, DATA_BLOB& out) {
    if (!ok) {
        return std::nullopt;
    }
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // After Unprotect this holds the clear text, so it is wiped before the memory goes back to the
    // heap.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

// Borrows the string's bytes, so the string must outlive the blob; the const_cast holds because
// the API only reads its input.
DATA_BLOB Blob(const std::string& bytes) {
    return {static_cast<DWORD>(bytes.size()),
            reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

std::optional<std::string> Win32Protection::Protect(const std::string& clear) {
    DATA_BLOB in = Blob(clear);
    DATA_BLOB out{};
    const BOOL ok = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out);
    return Take(ok, out);
}

std::optional<std::string> Win32Protection::Unprotect(const std::string& block) {
    DATA_BLOB in = Blob(block);
    DATA_BLOB out{};
    const BOOL ok = CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                       CRYPTPROTECT_UI_FORBIDDEN, &out);
    return Take(ok, out);
}

}  // namespace ddns
