// Where a bare program name is looked for: the program's own folder, then the current folder,
// then each folder of PATH, and only files that may run count.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "integration/temp_dir.h"
#include "platform/posix/executable_path.h"
#include "platform/posix/process_posix.h"

namespace ddns {
namespace {

using test::TempDir;
using test::WriteFile;

// The search depends on PATH and the current folder, which belong to the whole process, so SetUp
// saves both and TearDown puts them back for the tests that follow.
class ProgramSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps the name apart from real programs and from a parallel run of the
        // same tests.
        name_ = "ddns-search-probe-" + std::to_string(getpid());
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(cwd_.path());
        setenv("PATH", (first_.path() + ":" + second_.path()).c_str(), 1);
    }
    void TearDown() override {
        // The program's own folder is no temporary one, so a probe placed there has to be deleted
        // by hand.
        std::filesystem::remove(posix::ExecutableFolder() + name_);
        std::filesystem::current_path(oldCwd_);
        setenv("PATH", oldPath_.c_str(), 1);
    }
    void Place(const std::string& folder, mode_t mode = 0755) {
        const std::string file = folder + "/" + name_;
        WriteFile(file, "#!/bin/sh\n");
        // Setting the mode afterwards makes it exact, whatever the umask.
        chmod(file.c_str(), mode);
    }
    std::string Found() {
        StartFailure why{};
        return FindProgram(name_, why);
    }

    std::string name_, oldPath_;
    std::filesystem::path oldCwd_;
    TempDir cwd_, first_, second_;
};

TEST_F(ProgramSearchTest, ProgramFolderThenCurrentFolderThenPathInOrder) {
    // Probes are added from the last place searched to the first, so each new one must win over
    // those already there.
    Place(second_.path());
    EXPECT_EQ(Found(), second_ / name_);
    Place(first_.path());
    EXPECT_EQ(Found(), first_ / name_) << "PATH in its order";
    Place(cwd_.path());
    EXPECT_EQ(Found(), "./" + name_) << "the current folder before PATH";
    // ExecutableFolder ends in a slash and Place adds its own, so the last character is cut off.
    Place(posix::ExecutableFolder().substr(0, posix::ExecutableFolder().size() - 1));
    EXPECT_EQ(Found(), posix::ExecutableFolder() + name_) << "the program's folder first";
}

TEST_F(ProgramSearchTest, AFileThatMayNotRunIsPassedOverAndNamedWhenItIsTheOnlyOne) {
    Place(first_.path(), 0644);
    StartFailure why{};
    EXPECT_EQ(FindProgram(name_, why), "");
    EXPECT_EQ(why, StartFailure::NotExecutable);
    Place(second_.path());
    EXPECT_EQ(Found(), second_ / name_);
    // With PATH empty the probes in both folders are out of reach, and the reason must change from
    // the NotExecutable left by the earlier call.
    setenv("PATH", "", 1);
    EXPECT_EQ(FindProgram(name_, why), "");
    EXPECT_EQ(why, StartFailure::NotFound);
}

}  // namespace
}  // namespace ddns
