/*
 * Keeps a hive of keys and values in one text file and holds nothing but paths between calls.
 * Lookups parse the file afresh and search the result without taking the lock. Changes pass
 * through Modify, which makes the folder, takes the lock, loads, lets a callback edit the hive and
 * then replaces the file. The load has to follow the lock, or the edit could start from contents
 * that another writer has since replaced.
 */
#include "platform/posix/hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/file_util.h"
#include "settings/errors.h"

namespace ddns {
namespace {

constexpr unsigned kFileMode = 0644;

// Holds an exclusive advisory lock on a file for its lifetime.
class LockGuard {
public:
    explicit LockGuard(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
        if (fd_ < 0) {
            // Locking needs no write access; another user's lock file is opened for reading.
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        }
        // Waits without a time limit. A signal only restarts the wait; another error closes the
        // descriptor and sets it to -1, which ends the loop and makes locked() false.
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    ~LockGuard() {
        if (fd_ >= 0) {
            ::close(fd_);  // closing releases the lock
        }
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

// The paths are built from the member folder_, not from the moved-from parameter, so folder_ has
// to stay declared before them.
HiveFile::HiveFile(std::string folder)
    : folder_(std::move(folder)),
      path_(folder_ + "/settings.reg"),
      lockPath_(folder_ + "/settings.reg.lock") {}

Hive HiveFile::Load() const {
    auto text = posix::ReadWholeFile(path_);
    if (!text) {
        // A missing file or folder counts as an empty hive, which lets the first change create it.
        // Other read errors throw, so Modify does not go on to replace contents it could not read.
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        throw ERegistryException("The settings file '" + path_ +
                                 "' cannot be read: " + std::strerror(errno));
    }
    std::string error;
    auto hive = ParseHive(*text, error);
    if (!hive) {
        throw ERegistryException("The settings file '" + path_ + "' is damaged (" + error +
                                 "); it was left as it is. Mend or remove it");
    }
    return std::move(*hive);
}

bool HiveFile::MayWrite() const {
    return ::access(folder_.c_str(), W_OK | X_OK) == 0;
}

bool HiveFile::Modify(const std::function<bool(Hive&)>& change) {
    if (!posix::MakeFolders(folder_, 0755)) {
        return false;
    }
    LockGuard lock(lockPath_);
    if (!lock.locked()) {
        return false;
    }
    Hive hive = Load();
    // A declined change is still a success here, so callers that need to know whether something
    // was changed keep their own flag.
    if (!change(hive)) {
        return true;
    }
    return posix::ReplaceFileAtomically(path_, SerializeHive(hive), kFileMode);
}

bool HiveFile::KeyExists(std::string_view path) {
    return Load().Find(path) != nullptr;
}

bool HiveFile::OpenKey(std::string_view path, bool create) {
    if (Load().Find(path)) {
        return MayWrite();
    }
    // Modify loads again under the lock, so Ensure also sees a key that another program added
    // after the check above.
    return create && Modify([&](Hive& hive) {
               hive.Ensure(path);
               return true;
           });
}

std::optional<RegValue> HiveFile::QueryValue(std::string_view key, std::string_view name) {
    const Hive hive = Load();
    const HiveKey* found = hive.Find(key);
    const RegValue* value = found ? found->Find(name) : nullptr;
    // The value is copied out because the pointer leads into the local hive.
    return value ? std::optional<RegValue>(*value) : std::nullopt;
}

bool HiveFile::SetValue(std::string_view key, std::string_view name, const RegValue& value) {
    bool keyFound = false;
    // With the folder missing, MayWrite fails first, so setting a value creates neither the folder
    // nor the lock file; OpenKey with create does that.
    const bool stored = MayWrite() && Modify([&](Hive& hive) {
                            HiveKey* found = hive.Find(key);
                            keyFound = found != nullptr;
                            if (found) {
                                found->Set(name, value);
                            }
                            return keyFound;
                        });
    return stored && keyFound;
}

bool HiveFile::DeleteValue(std::string_view key, std::string_view name) {
    bool erased = false;
    const bool stored = MayWrite() && Modify([&](Hive& hive) {
                            HiveKey* found = hive.Find(key);
                            erased = found && found->Erase(name);
                            return erased;
                        });
    return stored && erased;
}

}  // namespace ddns
