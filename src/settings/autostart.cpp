// "Start with Windows": the autostart entry, the machine's or the user's.
#include "settings/autostart.h"

#include "settings/errors.h"

namespace ddns {

void AutoStart::SetAutoStart(bool enabled) {
    const std::string command = enabled ? '"' + executablePath_ + '"' : std::string{};
    if (!entries_.Write(kAutoStartName, command)) {
        throw ERegistryException(ERegistryException::SetData(kAutoStartName).what() +
                                 std::string(" (") + entries_.Where(kAutoStartName) + ")");
    }
    if (command.empty()) {
        entries_.Remove(kAutoStartName);
        if (const auto where = entries_.StaysOn(kAutoStartName)) {
            throw EAutoStartStays(*where);
        }
    }
}

bool FallbackAutoStartEntries::Write(const std::string& name, const std::string& command) {
    if (machine_.Write(name, command)) {
        user_.Remove(name);
        return true;
    }
    if (machine_.Exists(name) && (!command.empty() || userEntries_ == UserEntries::AddToMachines)) {
        // The machine's entry starts the program for this user too: a second one of the user's
        // would start it twice, and a disabled one would not keep it from starting.
        user_.Remove(name);
        return true;
    }
    return user_.Write(name, command);
}

bool FallbackAutoStartEntries::Remove(const std::string& name) {
    const bool machine = machine_.Remove(name);
    if (machine_.Exists(name)) {
        return machine;  // the user's disabled entry stays to override it
    }
    return user_.Remove(name) || machine;
}

}  // namespace ddns
