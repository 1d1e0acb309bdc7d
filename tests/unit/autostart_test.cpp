#include "settings/autostart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings/errors.h"

namespace ddns {
namespace {

using ::testing::ElementsAre;

class RecordingEntries : public AutoStartEntries {
public:
    std::vector<std::string> calls;
    bool writable = true;
    bool Write(const std::string& name, const std::string& command) override {
        calls.push_back("write " + name + "=" + command);
        return writable;
    }
    bool Remove(const std::string& name) override {
        calls.push_back("remove " + name);
        return false;
    }
};

TEST(AutoStart, OnWritesTheQuotedPathOffWritesEmptyThenRemoves) {
    RecordingEntries entries;
    AutoStart(entries, "/opt/My Tools/ddns").SetAutoStart(true);
    AutoStart(entries, "/usr/bin/ddns").SetAutoStart(true);  // a moved executable
    AutoStart(entries, "/usr/bin/ddns").SetAutoStart(false);
    EXPECT_THAT(entries.calls, ElementsAre("write zorvoClient=\"/opt/My Tools/ddns\"",
                                           "write zorvoClient=\"/usr/bin/ddns\"",
                                           "write zorvoClient=", "remove zorvoClient"));
}

TEST(AutoStart, ARefusedWriteRaisesAndRemovesNothing) {
    RecordingEntries entries;
    entries.writable = false;
    for (bool enabled : {true, false}) {
        try {
            AutoStart(entries, "/usr/bin/ddns").SetAutoStart(enabled);
            FAIL();
        } catch (const ERegistryException& e) {
            EXPECT_STREQ(e.what(), "Failed to set data for 'zorvoClient'");
        }
    }
    EXPECT_EQ(entries.calls.size(), 2u);
}

}  // namespace
}  // namespace ddns
