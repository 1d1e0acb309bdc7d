#pragma once

#include <functional>
#include <string>

#include "platform/posix/hive_format.h"
#include "settings/registry_hive.h"

namespace ddns {

// The machine-wide hive kept in `<folder>/settings.reg`. Readers take the file as it stands
// (it is only ever replaced whole); every change re-reads it under an advisory lock on
// `<folder>/settings.reg.lock` and replaces it atomically, so programs writing at the same time
// keep each other's values and a crash leaves the old or the new file. A file that cannot be
// parsed is never overwritten: every operation raises ERegistryException saying why.
class HiveFile : public RegistryHive {
public:
    explicit HiveFile(std::string folder);

    bool KeyExists(std::string_view path) override;
    bool OpenKey(std::string_view path, bool create) override;
    std::optional<RegValue> QueryValue(std::string_view key, std::string_view name) override;
    bool SetValue(std::string_view key, std::string_view name, const RegValue& value) override;
    bool DeleteValue(std::string_view key, std::string_view name) override;

private:
    Hive Load() const;
    // Applies `change` to the current hive under the lock and stores the result when the change
    // says so. False when the hive cannot be locked or written.
    bool Modify(const std::function<bool(Hive&)>& change);
    bool MayWrite() const;

    std::string folder_;
    std::string path_;
    std::string lockPath_;
};

}  // namespace ddns
