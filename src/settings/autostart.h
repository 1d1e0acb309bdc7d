#pragma once

#include <string>

namespace ddns {

// Where the platform keeps "start this program at logon" entries (the Run key, an XDG folder).
class AutoStartEntries {
public:
    virtual ~AutoStartEntries() = default;
    // Writes the entry's command; an empty command is an entry that starts nothing.
    // False when the entry cannot be written.
    virtual bool Write(const std::string& name, const std::string& command) = 0;
    // Answers whether an entry was removed; never raises.
    virtual bool Remove(const std::string& name) = 0;
};

inline constexpr const char* kAutoStartName = "zorvoClient";

class AutoStart {
public:
    AutoStart(AutoStartEntries& entries, std::string executablePath)
        : entries_(entries), executablePath_(std::move(executablePath)) {}

    // Makes the entry match the setting; raises "Failed to set data for 'zorvoClient'" when it
    // cannot be written. Every call rewrites it, so it follows a moved executable.
    void SetAutoStart(bool enabled);

private:
    AutoStartEntries& entries_;
    std::string executablePath_;
};

}  // namespace ddns
