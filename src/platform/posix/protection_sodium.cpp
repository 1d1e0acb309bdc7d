// Passwords sealed to this machine with libsodium and the machine's key.
#include "platform/posix/protection_sodium.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/file_util.h"

namespace ddns {
namespace {

constexpr unsigned char kVersion = 1;
constexpr std::size_t kHeaderSize = 1 + crypto_secretbox_NONCEBYTES;

const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* Bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

// A key file is a few dozen bytes; anything much larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 4096;

}  // namespace

SodiumProtection::SodiumProtection(std::string folder) : keyPath_(folder + "/machine.key") {}

std::optional<std::string> SodiumProtection::LoadKey(bool createMissing) {
    if (sodium_init() < 0) {
        return std::nullopt;
    }
    auto key = posix::ReadRegularFile(keyPath_, kMaxKeyFileBytes);
    if (!key && errno == ENOENT && createMissing) {
        std::string fresh(crypto_secretbox_KEYBYTES, '\0');
        randombytes_buf(Bytes(fresh), fresh.size());
        // Write beside it, then link: of two programs making a key at once, one key wins and
        // both use it.
        const std::string temp = keyPath_ + ".new." + std::to_string(::getpid());
        posix::MakeFolders(posix::DirName(keyPath_), 0755);
        if (posix::ReplaceFileAtomically(temp, fresh, 0644)) {
            // Losing the race is fine: the key read below is the winner's.
            [[maybe_unused]] const int linked = ::link(temp.c_str(), keyPath_.c_str());
            ::unlink(temp.c_str());
        }
        sodium_memzero(Bytes(fresh), fresh.size());
        key = posix::ReadRegularFile(keyPath_, kMaxKeyFileBytes);
    }
    if (!key || key->size() != crypto_secretbox_KEYBYTES) {
        return std::nullopt;
    }
    return key;
}

std::optional<std::string> SodiumProtection::Protect(const std::string& clear) {
    auto key = LoadKey(true);
    if (!key) {
        return std::nullopt;
    }
    std::string block(kHeaderSize + crypto_secretbox_MACBYTES + clear.size(), '\0');
    block[0] = static_cast<char>(kVersion);
    randombytes_buf(Bytes(block) + 1, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(Bytes(block) + kHeaderSize, Bytes(clear), clear.size(), Bytes(block) + 1,
                          Bytes(*key));
    sodium_memzero(Bytes(*key), key->size());
    return block;
}

std::optional<std::string> SodiumProtection::Unprotect(const std::string& block) {
    if (block.size() < kHeaderSize + crypto_secretbox_MACBYTES ||
        static_cast<unsigned char>(block[0]) != kVersion) {
        return std::nullopt;
    }
    auto key = LoadKey(false);
    if (!key) {
        return std::nullopt;
    }
    std::string clear(block.size() - kHeaderSize - crypto_secretbox_MACBYTES, '\0');
    const int result =
        crypto_secretbox_open_easy(Bytes(clear), Bytes(block) + kHeaderSize,
                                   block.size() - kHeaderSize, Bytes(block) + 1, Bytes(*key));
    sodium_memzero(Bytes(*key), key->size());
    if (result != 0) {
        return std::nullopt;
    }
    return clear;
}

}  // namespace ddns
