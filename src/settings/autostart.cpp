#include "settings/autostart.h"

#include "settings/errors.h"

namespace ddns {

void AutoStart::SetAutoStart(bool enabled) {
    const std::string command = enabled ? '"' + executablePath_ + '"' : std::string{};
    if (!entries_.Write(kAutoStartName, command)) {
        throw ERegistryException::SetData(kAutoStartName);
    }
    if (command.empty()) {
        entries_.Remove(kAutoStartName);
    }
}

}  // namespace ddns
