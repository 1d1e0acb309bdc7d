// The update command as the real curl runs it against the local service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/command_runner.h"
#include "core/update_command.h"
#include "integration/local_service.h"
#include "platform/posix/process_posix.h"
#include "unit/fake_parts.h"

namespace ddns::test {
namespace {

using ::testing::ElementsAre;

// Quote, backslash, #, space and line break can each mean something other than themselves in a
// curl config text.
const std::string kPassword = "#p\"w\\ x\ny";

class CurlUpdateTest : public ::testing::Test {
protected:
    // The service comes first because the builder below takes its URL.
    LocalService service{{"--account=bob:" + kPassword, "--host=bob:home.example"}};
    PosixProcessStarter starter;
    NoPump pump;
    ProcessCommandRunner runner{starter, pump};
    UpdateCommandBuilder builder{"curl", service.UpdateUrl()};
    ClientConfig config;

    // Logs in with whatever config.FPassword holds, so a test sets that first. The command line
    // and the text for standard input go to the runner separately.
    std::string Post(const std::string& host, const std::string& address) {
        config.FUsername = "bob";
        const auto cmd = builder.BuildUpdateCommand(config, PostMode::Default, host, address, "");
        return runner.RunCommand(cmd.commandLine, cmd.input);
    }
};

TEST_F(CurlUpdateTest, APasswordOfAnyBytesLogsInThroughStandardInput) {
    config.FPassword = kPassword;
    EXPECT_EQ(Post("-&IP=1.2.3.4", "1.2.3.4"), "OK home.example 1.2.3.4\n");
    config.FPassword = "#p\"w\\ x";  // the password cut at its line break must not log in
    EXPECT_EQ(Post("-&IP=5.6.7.8", "5.6.7.8"), "ERROR: bad login for account 'bob'\n");
    // Only the first post is recorded; the refused one left no update.
    EXPECT_THAT(service.Updates(), ElementsAre("bob\thome.example\t1.2.3.4"));
}

TEST_F(CurlUpdateTest, AnAddressTextFromTheNetworkReachesCurlAsDataOnly) {
    config.FPassword = kPassword;
    const std::string target = service.dir() / "x";
    // Put unescaped into a quoted argument, the first quote would close it and --output would
    // become an option of curl's own.
    const std::string address = "1.2.3.4\" --output " + target + " \"";
    // The service names the whole text as the malformed address, which shows that it arrived as
    // one value, quotes and spaces included.
    EXPECT_EQ(Post("-&IP=" + address, address),
              "ERROR: malformed address '1.2.3.4\" --output " + target + " \"'\n");
    EXPECT_NE(::access(target.c_str(), F_OK), 0) << "curl took no --output";
    EXPECT_TRUE(service.Updates().empty());
}

}  // namespace
}  // namespace ddns::test
