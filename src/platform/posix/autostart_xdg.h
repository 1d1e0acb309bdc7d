// Autostart entries as XDG desktop files, the machine's and the user's.
#pragma once

#include <string>

#include "settings/autostart.h"

namespace ddns {

// Autostart entries as XDG desktop files `<folder>/<name>.desktop`. An entry with an empty
// command is written hidden, so it starts nothing (and hides a machine-wide entry of the same
// name when it is the user's). The user's folder is made when missing; the machine's is not.
class XdgAutoStart : public AutoStartEntries {
public:
    explicit XdgAutoStart(std::string folder, bool makeFolder = false)
        : folder_(std::move(folder)), makeFolder_(makeFolder) {}

    bool Write(const std::string& name, const std::string& command) override;
    bool Remove(const std::string& name) override;
    bool Exists(const std::string& name) override;
    std::string Where(const std::string& name) const override { return EntryPath(name); }

    std::string EntryPath(const std::string& name) const {
        return folder_ + "/" + name + ".desktop";
    }

    // The user's own folder: $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
    static std::string UserFolder();

private:
    std::string folder_;
    bool makeFolder_;
};

// The Exec= value for a command line that the entry holds as it is: the desktop-entry escapes
// of a string value and of the field codes.
std::string EscapeDesktopExec(const std::string& command);

}  // namespace ddns
