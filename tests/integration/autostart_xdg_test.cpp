/*
 * Turns autostart on and off through real files in a temporary folder and reads back the result.
 * AutoStart is given the entries and the program's path, and XdgAutoStart keeps the entry as a
 * .desktop file. An entry that cannot be written or removed comes back as ERegistryException.
 */
#include "platform/posix/autostart_xdg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "integration/temp_dir.h"
#include "settings/errors.h"

namespace ddns::test {
namespace {

TEST(XdgAutoStart, OnOffAndAMovedExecutable) {
    TempDir dir;
    XdgAutoStart entries(dir.path());
    const std::string entry = dir / "zorvoClient.desktop";

    AutoStart(entries, "/opt/My Tools/ddns client").SetAutoStart(true);
    std::string text = ReadFile(entry);
    EXPECT_NE(text.find("\nExec=\"/opt/My Tools/ddns client\"\n"), text.npos) << text;
    EXPECT_EQ(text.find("Hidden=true"), text.npos);

    // Same entry name with another path: the old Exec line has to be replaced.
    AutoStart(entries, "/usr/local/bin/ddns").SetAutoStart(true);
    text = ReadFile(entry);
    EXPECT_NE(text.find("\nExec=\"/usr/local/bin/ddns\"\n"), text.npos) << text;

    AutoStart(entries, "/usr/local/bin/ddns").SetAutoStart(false);
    EXPECT_NE(::access(entry.c_str(), F_OK), 0) << "off removes the entry";
    AutoStart(entries, "/usr/local/bin/ddns").SetAutoStart(false);  // and stays quiet when gone
}

TEST(XdgAutoStart, ExecKeepsOddPathsAsOneArgument) {
    // The outer quotes stay. A percent sign is doubled, since a single one starts a field code.
    // Inside the quotes $ first becomes \$, then the backslash is doubled for the file's string
    // values, giving \\$; a backslash of the path so ends up as four.
    EXPECT_EQ(EscapeDesktopExec("\"/a b/100%/$x`\\\"\""),
              "\"/a b/100%%/\\\\$x\\\\`\\\\\\\\\\\\\"\"");
}

TEST(XdgAutoStart, AFolderThatCannotBeWrittenRaisesTheRegistryMessage) {
    TempDir dir;
    // A plain file stands where the folder should be, so writing and removing both fail, even for
    // root, whom permission bits would not stop.
    WriteFile(dir / "file", "");
    XdgAutoStart entries(dir / "file");
    for (bool enabled : {true, false}) {
        try {
            AutoStart(entries, "/usr/bin/ddns").SetAutoStart(enabled);
            FAIL();
        } catch (const ERegistryException& e) {
            EXPECT_EQ(std::string(e.what()), "Failed to set data for 'zorvoClient' (" +
                                                 entries.EntryPath("zorvoClient") + ")");
        }
    }
}

}  // namespace
}  // namespace ddns::test
