// The settings store as a registry-export text file, written whole and atomically.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/posix/file_util.h"
#include "settings/hive_format.h"
#include "settings/registry_hive.h"

namespace ddns {

// The hive kept in `<folder>/settings.reg`. Readers take the file as it stands (it is only
// ever replaced whole) and take no lock; the parsed file is kept until the file changes. Every
// change re-reads it under an advisory lock on `<folder>/settings.reg.lock`, waited for at
// most kLockWait, and replaces it atomically, so programs writing at the same time keep each
// other's values and a crash leaves the old or the new file. A file that cannot be parsed is
// never overwritten: every operation raises ERegistryException saying why. Neither file is
// followed through a symbolic link, and the hive is read only as a regular file of at most
// kMaxFileBytes. One object may serve several threads: the first cycle works on one of its own
// while the window loads.
class HiveFile : public RegistryHive {
public:
    static constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kLockWait{3000};

    // `folderMode` is the mode the folder gets when a write has to make it.
    explicit HiveFile(std::string folder, unsigned folderMode = 0755);

    bool KeyExists(std::string_view path) override;
    bool OpenKey(std::string_view path, bool create) override;
    std::optional<RegValue> QueryValue(std::string_view key, std::string_view name) override;
    bool SetValue(std::string_view key, std::string_view name, const RegValue& value) override;
    bool DeleteValue(std::string_view key, std::string_view name) override;

    const std::string& path() const { return path_; }

private:
    // The hive as the file holds it now, parsed once per version of the file.
    const Hive& Current();
    // Applies `change` to the current hive under the lock and stores the result when the change
    // says so. False when the hive cannot be locked or written.
    bool Modify(const std::function<bool(Hive&)>& change);
    bool MayWrite() const;
    // Temporary files of a save that was killed half way; only called under the lock.
    void RemoveStaleTemporaries() const;

    std::string folder_;
    unsigned folderMode_;
    std::string path_;
    std::string lockPath_;
    std::mutex mutex_;  // guards the parsed file
    Hive cached_;
    std::optional<posix::FileStamp> cachedStamp_;
};

}  // namespace ddns
