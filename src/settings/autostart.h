// "Start with Windows": the autostart entry, the machine's or the user's.
#pragma once

#include <optional>
#include <string>

#include "settings/errors.h"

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
    // Where an entry of `name` lives that still starts the program at logon although this
    // user's is off: a machine-wide one that the user may neither remove nor override; nullopt
    // when there is none. Never raises.
    virtual std::optional<std::string> StaysOn(const std::string&) { return std::nullopt; }
};

// The machine-wide entries, and the user's own where the machine's may not be written: the
// user's entry is written only when the machine's cannot be, and goes when the machine's is
// written. A machine entry the user may not remove is left: where a user's entry overrides the
// machine's of the same name (XDG autostart), with the user's own disabled entry beside it;
// where both start the program (the Run keys), it stays on (StaysOn).
class FallbackAutoStartEntries : public AutoStartEntries {
public:
    enum class UserEntries { OverrideMachines, AddToMachines };

    FallbackAutoStartEntries(AutoStartEntries& machine, AutoStartEntries& user,
                             UserEntries userEntries = UserEntries::OverrideMachines)
        : machine_(machine), user_(user), userEntries_(userEntries) {}

    bool Write(const std::string& name, const std::string& command) override;
    bool Remove(const std::string& name) override;
    bool Exists(const std::string& name) override {
        return machine_.Exists(name) || user_.Exists(name);
    }
    std::string Where(const std::string& name) const override {
        return machine_.Where(name) + " or " + user_.Where(name);
    }
    std::optional<std::string> StaysOn(const std::string& name) override {
        if (userEntries_ == UserEntries::AddToMachines && machine_.Exists(name)) {
            return machine_.Where(name);
        }
        return std::nullopt;
    }

private:
    AutoStartEntries& machine_;
    AutoStartEntries& user_;
    UserEntries userEntries_;
};

// "Start with Windows" was turned off, but a machine-wide entry the user may not remove still
// starts the program at logon.
class EAutoStartStays : public ERegistryException {
public:
    explicit EAutoStartStays(const std::string& where)
        : ERegistryException(
              "\"Start with Windows\" stays on for every user: the machine's entry (" + where +
              ") starts the program at logon, and only an administrator can "
              "remove it") {}
};

inline constexpr const char* kAutoStartName = "zorvoClient";

class AutoStart {
public:
    AutoStart(AutoStartEntries& entries, std::string executablePath)
        : entries_(entries), executablePath_(std::move(executablePath)) {}

    // Makes the entry match the setting; raises "Failed to set data for 'zorvoClient'", with
    // where the entry lives, when it cannot be written, and EAutoStartStays when it is off but
    // the machine's entry still starts the program. Every call rewrites it, so it follows a
    // moved executable.
    void SetAutoStart(bool enabled);

private:
    AutoStartEntries& entries_;
    std::string executablePath_;
};

}  // namespace ddns
