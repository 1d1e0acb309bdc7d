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
    virtual bool Exists(const std::string& name) = 0;
    // Where the entry lives, for a message.
    virtual std::string Where(const std::string& name) const = 0;
};

// The machine-wide entries, and the user's own where the machine's may not be written: the
// user's entry is written only when the machine's cannot be, and goes when the machine's is
// written. A machine entry the user may not remove is left, with the user's own disabled
// entry beside it (which overrides it on a desktop that lets user entries do so).
class FallbackAutoStartEntries : public AutoStartEntries {
public:
    FallbackAutoStartEntries(AutoStartEntries& machine, AutoStartEntries& user)
        : machine_(machine), user_(user) {}

    bool Write(const std::string& name, const std::string& command) override;
    bool Remove(const std::string& name) override;
    bool Exists(const std::string& name) override {
        return machine_.Exists(name) || user_.Exists(name);
    }
    std::string Where(const std::string& name) const override {
        return machine_.Where(name) + " or " + user_.Where(name);
    }

private:
    AutoStartEntries& machine_;
    AutoStartEntries& user_;
};

inline constexpr const char* kAutoStartName = "zorvoClient";

class AutoStart {
public:
    AutoStart(AutoStartEntries& entries, std::string executablePath)
        : entries_(entries), executablePath_(std::move(executablePath)) {}

    // Makes the entry match the setting; raises "Failed to set data for 'zorvoClient'", with
    // where the entry lives, when it cannot be written. Every call rewrites it, so it follows a
    // moved executable.
    void SetAutoStart(bool enabled);

private:
    AutoStartEntries& entries_;
    std::string executablePath_;
};

}  // namespace ddns
