// Autostart entries as XDG desktop files, the machine's and the user's.
#include "platform/posix/autostart_xdg.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/file_util.h"

namespace ddns {

// Writes, removes and looks up autostart entries, one desktop file per name in a single folder.
// Write puts the command through EscapeDesktopExec and replaces the file in one step, while Remove
// and Exists work on the same path from EntryPath. The escaping goes by position: the first and
// last characters skip the quoting escapes, so an enclosing pair of quotes survives, and "a$b" in
// quotes gets two backslashes before the dollar sign.
std::string EscapeDesktopExec(const std::string& command) {
    std::string out;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        const bool quoted = i > 0 && i + 1 < command.size();
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += "\\\\";  // the quoting backslash, itself escaped for the string value
            // A backslash inside the command ends up as four.
            out.push_back(c == '\\' ? '\\' : c);
            if (c == '\\') {
                out.push_back('\\');
            }
            continue;
        }
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (c == '\n' || c == '\r') {
            out += c == '\n' ? "\\n" : "\\r";
            continue;
        }
        out.push_back(c);
    }
    return out;
}

bool XdgAutoStart::Write(const std::string& name, const std::string& command) {
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Varkel.NET DDNS Client\n"
        "Comment=Keeps a dynamic DNS host name in step with this machine's address\n";
    if (command.empty()) {
        entry += "Exec=true\nHidden=true\n";
    } else {
        entry += "Exec=" + EscapeDesktopExec(command) + "\nTerminal=false\n";
    }
    if (makeFolder_) {
        posix::MakeFolders(folder_, 0700);
    }
    // The result of making the folder is not looked at above; a folder that is missing or not
    // writable makes Write answer false here.
    return ::access(folder_.c_str(), W_OK | X_OK) == 0 &&
           posix::ReplaceFileAtomically(EntryPath(name), entry, 0644);
}

bool XdgAutoStart::Remove(const std::string& name) {
    return ::unlink(EntryPath(name).c_str()) == 0;
}

bool XdgAutoStart::Exists(const std::string& name) {
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as an entry.
    return ::lstat(EntryPath(name).c_str(), &st) == 0;
}

std::string XdgAutoStart::UserFolder() {
    return posix::UserFolder("XDG_CONFIG_HOME", ".config") + "/autostart";
}

}  // namespace ddns
