// The settings store as a registry-export text file, written whole and atomically.
#include "platform/posix/registry_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "settings/errors.h"

namespace ddns {
namespace {

constexpr unsigned kFileMode = 0644;
// Only writers open the lock, so only they (the settings group) can hold it.
constexpr unsigned kLockMode = 0660;

// Holds an exclusive advisory lock on a file for its lifetime, waiting for it at most `wait`.
class LockGuard {
public:
    LockGuard(const std::string& path, std::chrono::milliseconds wait) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockMode);
        struct stat st {};
        // Something other than a regular file under this name is not used as the lock.
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            Release();
            return;
        }
        // Changing the mode takes ownership, so other users skip it. A umask of 022 would have
        // made the file 0640, and group members could then not open it for writing.
        if (st.st_uid == ::geteuid()) {
            ::fchmod(fd_, kLockMode);  // as made, whatever the umask
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // Tries without blocking and sleeps between tries, because a blocking flock has no time
        // limit. The deadline is looked at after a failed try, so even a wait of zero makes one
        // attempt.
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= deadline) {
                Release();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~LockGuard() { Release(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    void Release() {
        if (fd_ >= 0) {
            ::close(fd_);  // closing releases the lock
            fd_ = -1;
        }
    }
    int fd_ = -1;
};

// "settings.reg." followed by the six characters mkstemp puts there.
bool IsTemporaryOf(std::string_view entry, std::string_view base) {
    // For "settings.reg" (12 characters) an entry must have 19, as "settings.reg.aB3xZ9" has.
    // "settings.reg.lock" has 17, so the lock file never matches. The length test comes first and
    // keeps the index in range.
    if (entry.size() != base.size() + 7 || !entry.starts_with(base) || entry[base.size()] != '.') {
        return false;
    }
    for (char c : entry.substr(base.size() + 1)) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) {
            return false;
        }
    }
    return true;
}

}  // namespace

HiveFile::HiveFile(std::string folder, unsigned folderMode)
    : folder_(std::move(folder)),
      folderMode_(folderMode),
      path_(folder_ + "/settings.reg"),
      lockPath_(folder_ + "/settings.reg.lock") {}

// Returns the cached hive, parsing the file again only when its stamp has changed. The public
// methods hold mutex_ around this call and their use of the reference, since a later call may
// replace what it refers to.
const Hive& HiveFile::Current() {
    const auto stamp = posix::StampOf(path_);
    if (stamp && stamp == cachedStamp_) {
        return cached_;
    }
    // The cache is filed under the stamp from the read itself, not the one taken above, because
    // the file may be replaced between the two.
    posix::FileStamp read{};
    auto text = posix::ReadRegularFile(path_, kMaxFileBytes, &read);
    if (!text) {
        if (errno == ENOENT || errno == ENOTDIR) {
            cached_ = Hive{};
            // With no stamp the cache cannot match, so the next call looks at the disk again.
            cachedStamp_.reset();
            return cached_;
        }
        throw ERegistryException("The settings file '" + path_ + "' cannot be read: " +
                                 posix::ReadFailureText(errno, kMaxFileBytes));
    }
    std::string error;
    auto hive = ParseHive(*text, error);
    // Throwing here leaves the cache and its old stamp as they were.
    if (!hive) {
        throw ERegistryException("The settings file '" + path_ + "' is damaged (" + error +
                                 "); it was left as it is. Mend or remove it");
    }
    cached_ = std::move(*hive);
    cachedStamp_ = read;
    return cached_;
}

bool HiveFile::MayWrite() const {
    return ::access(folder_.c_str(), W_OK | X_OK) == 0;
}

void HiveFile::RemoveStaleTemporaries() const {
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTemporaryOf(entry->d_name, "settings.reg")) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

bool HiveFile::Modify(const std::function<bool(Hive&)>& change) {
    if (!posix::MakeFolders(folder_, folderMode_)) {
        return false;
    }
    LockGuard lock(lockPath_, kLockWait);
    if (!lock.locked()) {
        return false;
    }
    // A copy, so a failed write or a throwing callback leaves the cache matching the file it was
    // read from.
    Hive hive = Current();
    if (!change(hive)) {
        return true;
    }
    // Done under the lock, since another writer's temporary file could be in use at any other
    // time.
    RemoveStaleTemporaries();
    if (!posix::ReplaceFileAtomically(path_, SerializeHive(hive), kFileMode)) {
        return false;
    }
    // Taken while the lock is still held, so a writer that honours the lock cannot slip in between
    // the replacement and the stamp. If it comes back empty, the next call reads the file again.
    cachedStamp_ = posix::StampOf(path_);
    cached_ = std::move(hive);
    return true;
}

bool HiveFile::KeyExists(std::string_view path) {
    // mutex_ guards the cache between threads, while the lock file orders writers in separate
    // programs. Current and Modify rely on their callers holding it.
    const std::lock_guard guard(mutex_);
    return Current().Find(path) != nullptr;
}

bool HiveFile::OpenKey(std::string_view path, bool create) {
    const std::lock_guard guard(mutex_);
    if (Current().Find(path)) {
        // For a key that exists the answer is whether the folder can be written, not merely that
        // the key was found.
        return MayWrite();
    }
    return create && Modify([&](Hive& hive) {
               hive.Ensure(path);
               return true;
           });
}

std::optional<RegValue> HiveFile::QueryValue(std::string_view key, std::string_view name) {
    const std::lock_guard guard(mutex_);
    const HiveKey* found = Current().Find(key);
    const RegValue* value = found ? found->Find(name) : nullptr;
    // Copied while mutex_ is held, because the pointer leads into the cache.
    return value ? std::optional<RegValue>(*value) : std::nullopt;
}

bool HiveFile::SetValue(std::string_view key, std::string_view name, const RegValue& value) {
    const std::lock_guard guard(mutex_);
    bool keyFound = false;
    const bool stored = MayWrite() && Modify([&](Hive& hive) {
                            HiveKey* found = hive.Find(key);
                            // Modify also returns true when the change is declined, so this flag
                            // is what reports a missing key; the key is not created here.
                            keyFound = found != nullptr;
                            if (found) {
                                found->Set(name, value);
                            }
                            return keyFound;
                        });
    return stored && keyFound;
}

bool HiveFile::DeleteValue(std::string_view key, std::string_view name) {
    const std::lock_guard guard(mutex_);
    bool erased = false;
    const bool stored = MayWrite() && Modify([&](Hive& hive) {
                            HiveKey* found = hive.Find(key);
                            // False for a missing key or value, in which case the file is not
                            // rewritten.
                            erased = found && found->Erase(name);
                            return erased;
                        });
    return stored && erased;
}

}  // namespace ddns
