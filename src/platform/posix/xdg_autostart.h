#pragma once

#include <string>

#include "settings/autostart.h"

namespace ddns {

// Autostart entries as XDG desktop files `<folder>/<name>.desktop`. An entry with an empty
// command is written hidden, so it starts nothing.
class XdgAutoStart : public AutoStartEntries {
public:
    explicit XdgAutoStart(std::string folder) : folder_(std::move(folder)) {}

    bool Write(const std::string& name, const std::string& command) override;
    bool Remove(const std::string& name) override;

    std::string EntryPath(const std::string& name) const {
        return folder_ + "/" + name + ".desktop";
    }

private:
    std::string folder_;
};

// The Exec= value for a command line that the entry holds as it is: the desktop-entry escapes
// of a string value and of the field codes.
std::string EscapeDesktopExec(const std::string& command);

}  // namespace ddns
