/*
 * Runs real child processes through ProcessCommandRunner and checks what comes back: output, how
 * the run ended and what is left behind. Most tests build a line with Child, which names a helper
 * program and tells it what to do, then pass it to RunCommand for the output alone or to Run for
 * the full CommandResult. Tests about lingering processes learn the grandchild's pid from a file
 * it leaves in a TempDir, and poll for it because that file may appear late.
 */
#include "core/command_runner.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include <chrono>
#include <fstream>

#include "core/command_line.h"
#include "integration/open_descriptors.h"
#include "integration/temp_dir.h"
#include "platform/posix/process_posix.h"
#include "unit/fake_parts.h"

namespace ddns::test {
namespace {

class RecordingPump : public MessagePump {
public:
    int calls = 0;
    void ProcessMessages() override { ++calls; }
};

// The program's path is quoted so that a space in it survives splitting; args goes in raw, so each
// caller does its own quoting.
std::string Child(const std::string& args) {
    return QuoteArgument(DDNS_TEST_CHILD) + " " + args;
}

// The letters start again at 'a' every 64 KiB: index 65535 gives 'p' (65535 % 26 = 15) and 65536
// gives 'a'. The helper must print this same sequence.
std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + i % (64 * 1024) % 26);
    return s;
}

class CommandRunnerTest : public ::testing::Test {
protected:
    PosixProcessStarter starter;
    RecordingPump pump;
    ProcessCommandRunner runner{starter, pump};
};

TEST_F(CommandRunnerTest, CollectsEveryByteWhateverTheSize) {
    // The last size is exactly the cap, which must still arrive whole; one byte more is a failed
    // run.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{2400}, std::size_t{4800}, std::size_t{7200},
          std::size_t{100 * 1024}, ProcessCommandRunner::kMaxOutputBytes}) {
        const std::string out = runner.RunCommand(Child("print " + std::to_string(size)));
        EXPECT_EQ(out.size(), size);
        // Compared inside EXPECT_TRUE so that a mismatch does not print both huge strings.
        EXPECT_TRUE(out == Pattern(size)) << "size " << size;
    }
}

TEST_F(CommandRunnerTest, AProgramThatCannotStartIsNamedWithWhy) {
    TempDir dir;
    WriteFile(dir / "not-executable", "#!/bin/sh\necho ERROR:\n");
    // This one gets the execute bit but has no #! line. The kernel refuses such a file, while a
    // shell would run it as a script, so the empty output also shows that no shell stepped in.
    WriteFile(dir / "no-interpreter", "echo ERROR:\n");
    ::chmod((dir / "no-interpreter").c_str(), 0755);
    const std::pair<std::string, std::string> cases[] = {
        {"no-such-program-here --x", "Could not start \"no-such-program-here\": it was not found."},
        {dir / "not-executable",
         "Could not start \"" + dir / "not-executable" + "\": it is not an executable program."},
        {dir / "no-interpreter",
         "Could not start \"" + dir / "no-interpreter" + "\": it is not an executable program."},
    };
    // The paths stand unquoted in the command line, so the temporary directory's path must hold no
    // space.
    for (const auto& [line, message] : cases) {
        const CommandResult run = runner.Run(line, std::nullopt);
        EXPECT_EQ(run.end, CommandResult::End::NotStarted) << line;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(StartFailureText(run.program, run.failure, run.systemError), message);
    }
    // One argument past the kernel's bound for a single string: the system says why (E2BIG).
    const CommandResult refused = runner.Run("true " + std::string(200000, 'x'), std::nullopt);
    EXPECT_EQ(refused.end, CommandResult::End::NotStarted);
    EXPECT_EQ(StartFailureText(refused.program, refused.failure, refused.systemError),
              "Could not start \"true\": the system refused to start it (system error " +
                  std::to_string(E2BIG) + ").");
    for (const std::string line : {"", "   "}) {
        EXPECT_EQ(runner.Run(line, std::nullopt).end, CommandResult::End::NotStarted);
    }
}

TEST_F(CommandRunnerTest, TellsHowTheChildEnded) {
    const CommandResult ok = runner.Run(Child("text fine"), std::nullopt);
    EXPECT_EQ(ok.end, CommandResult::End::Exited);
    EXPECT_EQ(ok.exitStatus, 0);
    EXPECT_TRUE(ok.Succeeded());
    const CommandResult failed = runner.Run(Child("fail partial 7"), std::nullopt);
    // A nonzero status is still End::Exited; only Succeeded tells the two runs apart.
    EXPECT_EQ(failed.end, CommandResult::End::Exited);
    EXPECT_EQ(failed.exitStatus, 7);
    EXPECT_EQ(failed.output, "partial");
    EXPECT_FALSE(failed.Succeeded());
}

TEST_F(CommandRunnerTest, OutputPastTheCapEndsTheChildAndIsAFailedRun) {
    for (const std::string& size :
         {std::to_string(ProcessCommandRunner::kMaxOutputBytes + 1), std::string("1073741824")}) {
        const CommandResult run = runner.Run(Child("print " + size), std::nullopt);
        EXPECT_EQ(run.end, CommandResult::End::OutputLimit) << size;
        EXPECT_EQ(run.output.size(), ProcessCommandRunner::kMaxOutputBytes);
        EXPECT_FALSE(run.Succeeded());
    }
    // What came before the cap is kept, so the cycle can still read the service's marker.
    const CommandResult marked =
        runner.Run(Child("cat"), "ERROR: refused\n" + std::string(17 << 20, 'z'));
    EXPECT_EQ(marked.end, CommandResult::End::OutputLimit);
    EXPECT_TRUE(marked.output.starts_with("ERROR: refused\n"));
}

TEST_F(CommandRunnerTest, StandardInputGetsTheTextThenItsEnd) {
    // The child echoes while it is still being fed. A runner that wrote all the input before
    // reading any output would deadlock once both pipes were full.
    const std::string text = "user=\"a:b\\\"c\"\n" + std::string(200 * 1024, 'z');
    EXPECT_EQ(runner.RunCommand(Child("cat"), text), text + "<EOF>")
        << "larger than a pipe holds, too";
    EXPECT_EQ(runner.RunCommand(Child("cat")), "<EOF>") << "no input: at its end at once";
    // The child may exit with most of the input unwritten; the broken pipe must neither kill this
    // process nor lose the output.
    EXPECT_EQ(runner.RunCommand(Child("text ok"), std::string(1 << 20, 'i')), "ok")
        << "a child that never reads its input";
}

TEST_F(CommandRunnerTest, StandardErrorIsNotCollected) {
    EXPECT_EQ(runner.RunCommand(Child("stderr")), "to stdout");
}

TEST_F(CommandRunnerTest, TheChildSeesOnlyItsStandardDescriptors) {
    TempDir dir;
    std::ofstream keptOpen(dir / "open-file");  // a descriptor of this program
    EXPECT_EQ(runner.RunCommand(Child("fds")), "0 1 2 ");
}

TEST_F(CommandRunnerTest, ArgumentsAreSplitByTheWindowsRules) {
    // The child gets "a b" c\"d "e\\" f. A backslash before a quote makes the quote literal,
    // giving c"d; two backslashes before a quote give one backslash and let the quote close the
    // argument, giving e\.
    EXPECT_EQ(runner.RunCommand(Child("args \"a b\" c\\\"d \"e\\\\\" f")),
              "[a b]\n[c\"d]\n[e\\]\n[f]\n");
}

TEST_F(CommandRunnerTest, ReturnsOnceTheChildEndsWhileAGrandchildHoldsThePipe) {
    TempDir dir;
    EXPECT_EQ(runner.RunCommand(Child("grandchild 60000 " + dir / "pid")), "parent done");
    pid_t grandchild = 0;
    // Waits up to 5 seconds (500 times 10 ms); an absent or empty file leaves the pid 0, so the
    // loop goes on.
    for (int i = 0; i < 500 && grandchild == 0; ++i) {
        std::ifstream(dir / "pid") >> grandchild;
        usleep(10000);
    }
    ASSERT_GT(grandchild, 0);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(grandchild, 0), 0) << "the runner did not wait for the grandchild's end";
    ::kill(grandchild, SIGKILL);
}

TEST_F(CommandRunnerTest, PumpsMessagesWhileALongChildRuns) {
    EXPECT_EQ(runner.RunCommand(Child("sleep 1500")), "slept");
    EXPECT_GE(pump.calls, 2) << "how often is for the test on the fake clock";
}

TEST_F(CommandRunnerTest, AChildPastTheTimeLimitIsEndedWithWhatItStarted) {
    TempDir dir;
    ProcessCommandRunner limited(starter, pump, std::chrono::milliseconds(1000));
    const CommandResult run = limited.Run(Child("hang " + dir / "pid"), std::nullopt);
    EXPECT_EQ(run.output, "started");
    EXPECT_EQ(run.end, CommandResult::End::TimeLimit);
    pid_t grandchild = 0;
    for (int i = 0; i < 50 && grandchild == 0; ++i) {
        std::ifstream(dir / "pid") >> grandchild;
        usleep(10000);
    }
    ASSERT_GT(grandchild, 0);
    // Killed means gone, or a zombie waiting for whichever process reaps orphans here.
    auto ended = [&] {
        std::string stat = ReadFile("/proc/" + std::to_string(grandchild) + "/stat");
        // The state letter follows the program name, which is in parentheses and may itself
        // contain some, so the search is for the last one: in "12 (a) b) Z 1" it finds the one
        // before Z.
        const auto close = stat.rfind(')');
        return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
    };
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = ended();
        usleep(10000);
    }
    EXPECT_TRUE(gone);
}

TEST_F(CommandRunnerTest, ThousandsOfRunsLeaveNoZombieAndNoDescriptor) {
    const int before = OpenDescriptors();
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(runner.RunCommand(Child("text x"), std::string("in")), "x");
        // A failed start must give back its pipes and any child too, so each round does both
        // kinds.
        runner.RunCommand("no-such-program");
    }
    EXPECT_EQ(OpenDescriptors(), before);
    // With WNOHANG, 0 would mean a child still running and a pid one just reaped; -1 means there
    // are no children.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "no child left to reap";
}

}  // namespace
}  // namespace ddns::test
