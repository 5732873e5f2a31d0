// Tests of program starts from argument vectors and of collecting a program's output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "ProcessTestSupport.h"
#include "WekExecCmd.h"
#include "WekExternalCmd.h"

namespace {

using wektest::helperProgram;
using wektest::readAll;
using wektest::splitZeros;

// Runs the helper with the arguments and returns what it wrote (the object reaps it).
std::string helperOutput(const std::vector<std::string>& args, bool mergeStderr = true) {
    wek::WekExternalCmd cmd;
    FILE* stream = cmd.openPipe("test", helperProgram(), args, nullptr, mergeStderr);
    EXPECT_NE(stream, nullptr);
    // The stream ends only once the helper's side of the pipe is closed, so reading to that end
    // gives the complete text, however many writes it came in. The text is taken before
    // waitForExit lets go of the child.
    std::string text = readAll(stream);
    cmd.waitForExit();
    return text;
}

TEST(WekExecCmd, ArgumentsReachTheProgramUnchangedAndAlone) {
    // A shell would change nearly all of these: split "a b" at the blank, run $(id), expand * and
    // $HOME, end the command at the semicolon and drop the empty word. Comparing whole vectors
    // catches an argument that was split, merged, expanded or lost.
    const std::vector<std::string> args = {"a b",  "\"quoted\"", "it's", "$(id)", "`id`",  ";",
                                           "x\ny", "",           "*",    "|",     "$HOME", "-"};
    // The first word selects what the helper does, so it is sent but is not part of the expected
    // result.
    std::vector<std::string> call = {"args"};
    call.insert(call.end(), args.begin(), args.end());
    EXPECT_EQ(splitZeros(helperOutput(call)), args);
}

TEST(WekExecCmd, RefusedStartsCreateNoChild) {
    wektest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The copy exists, so its refusal comes from its location: no ScopedAppPath admits the
    // temporary folder here, as the next test does for its own. dir.path() ends in a slash, so
    // names are appended to it directly.
    const std::string banned = dir.path() + "tool";
    ASSERT_TRUE(wektest::copyProgram(helperProgram(), banned));
    struct Case {
        std::string path;
        std::string line;
        Poco::Message::Priority level;
    };
    const Case cases[] = {
        {dir.path() + "missing", "start: Can't locate '" + dir.path() + "missing'",
         Poco::Message::PRIO_ERROR},
        {dir.path(), "start: Can't locate '" + dir.path() + "'", Poco::Message::PRIO_ERROR},
        {banned, "start: Location banned, will not start '" + banned + "'", Poco::Message::PRIO_CRITICAL},
    };
    for (const Case& c : cases) {
        wektest::ScopedCaptureLogger log;
        wek::WekExternalCmd cmd;
        EXPECT_FALSE(cmd.runCommand("start", c.path, {"exit", "0"}, true)) << c.path;
        EXPECT_FALSE(cmd.hasBeenStarted());
        // No exit code may be valid, because no child existed that could have ended. A start that
        // fails later, in exec, does leave one, as the next test shows.
        EXPECT_FALSE(cmd.exitCodeValid());
        bool found = false;
        // Text and level must match in the same line. A search for a part of the text would also
        // accept a longer message or one logged at another level.
        for (const auto& line : log.channel().lines())
            if (line.text == c.line && line.priority == c.level) found = true;
        EXPECT_TRUE(found) << c.line;
    }
}

TEST(WekExecCmd, ProgramThatCannotExecFailsTheStartAndIsReaped) {
    wektest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string plain = dir.path() + "plain";
    // Mode 0644 has no execute bit, so exec fails even for root. The file exists and its folder is
    // admitted below, so the start gets past the checks of the previous test and fails only in the
    // child.
    ASSERT_TRUE(wektest::copyProgram(helperProgram(), plain, 0644));
    wektest::ScopedAppPath appPath(dir.path());
    const int before = wektest::openDescriptorCount();

    wektest::ScopedCaptureLogger log;
    wek::WekExternalCmd cmd;
    EXPECT_FALSE(cmd.runCommand("plain", plain, {"exit", "0"}, true));
    // The start is reported as failed, yet a child did exist: it ended with 255 and was waited
    // for, which makes the code valid.
    EXPECT_TRUE(cmd.exitCodeValid());
    EXPECT_EQ(cmd.exitCode(), 255);
    EXPECT_TRUE(log.channel().contains("plain: Can't start program '" + plain + "': 'Permission denied'"));

    // The pipe form gives no stream and no output that could pass for the program's.
    log.channel().clear();
    EXPECT_EQ(cmd.openPipe("pipe", plain, {}, nullptr, true), nullptr);
    EXPECT_FALSE(cmd.hasBeenStarted());
    EXPECT_TRUE(log.channel().contains("pipe: Can't start program"));

    int pid = 0;
    int fd = -1;
    char* argv[] = {const_cast<char*>(plain.c_str()), nullptr};
    EXPECT_FALSE(wek::executeCmdArgv("core", argv, pid, fd, true));
    // A failed start leaves the caller nothing to reap or close: no process id and no descriptor.
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(wektest::openDescriptorCount(), before);
    EXPECT_EQ(wektest::zombieChildren(), 0);
}

TEST(WekExecCmd, ChildHoldsOnlyTheStandardDescriptors) {
    // Thousands of descriptors open in the parent, none of them close-on-exec.
    std::vector<int> open;
    for (int i = 0; i < 3000; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY);
        ASSERT_GE(fd, 0);
        open.push_back(fd);
    }
    // The helper starts while the 3000 descriptors are still open. Without the close-on-exec flag
    // exec would pass them on, so an empty listing means that the start itself closes them in the
    // child.
    const std::string fds = helperOutput({"fds"});
    for (int fd : open) ::close(fd);
    EXPECT_EQ(fds, "");
}

TEST(WekExecCmd, StandardErrorIsTheNullDeviceUnlessMerged) {
    EXPECT_EQ(helperOutput({"stderr"}, false), "/dev/null");
    // The name of a pipe goes on with a number that differs from run to run, so only its first
    // five characters are compared.
    EXPECT_EQ(helperOutput({"stderr"}, true).compare(0, 5, "pipe:"), 0);
}

TEST(WekExecCmd, DelayedStartIsLogged) {
    wektest::ScopedCaptureLogger log;
    wek::WekExternalCmd cmd;
    // The last two numbers are the user and the delay in milliseconds: the 1 here appears as "by
    // 1ms" in the log, while the test of the user passes 65534 in the place before it.
    EXPECT_TRUE(cmd.runCommand("late", helperProgram(), {"exit", "0"}, true, false, 0, 1));
    EXPECT_TRUE(log.channel().contains("late: Delaying start of program '" + helperProgram() + "' by 1ms"));
    log.channel().clear();
    EXPECT_TRUE(cmd.runCommand("now", helperProgram(), {"exit", "0"}, true, false, 0, 0));
    EXPECT_FALSE(log.channel().contains("Delaying"));
}

TEST(WekExecCmd, ChildTakesTheGivenUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing the user needs root";
    // The other user cannot run the helper where the build put it when the checkout lies below a
    // private folder: it runs a copy in a folder every user can reach, an allowed location.
    const wektest::SharedHelperCopy helper;
    if (helper.program().empty()) GTEST_SKIP() << helper.why();
    wektest::ScopedAppPath appPath(helper.folder());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    wek::WekExternalCmd cmd;
    // runCommand returns after the child has ended, before anything reads the pipe. That works
    // because two short numbers fit into the pipe's buffer.
    const bool started = cmd.runCommand("uid", helper.program(), {"uid"}, true, false, 65534, 0, &ends[1]);
    ::close(ends[1]);
    const std::string ids = readAll(ends[0]);
    ::close(ends[0]);
    // Checked only after both ends are closed, because a failing ASSERT leaves the test at once
    // and would keep them open.
    ASSERT_TRUE(started);
    EXPECT_EQ(ids, "65534 65534");
}

TEST(WekExecCmd, GivenInputAndOutputDescriptors) {
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    // Three bytes fit into the pipe's buffer, so this write returns although nobody reads yet.
    // Closing the write end afterwards lets cat see the end of its input after "fed".
    ASSERT_EQ(::write(in[1], "fed", 3), 3);
    ::close(in[1]);

    const std::string cat = "/bin/cat";
    char* argv[] = {const_cast<char*>(cat.c_str()), nullptr};
    int pid = 0;
    int readFd = -1;
    ASSERT_TRUE(
        wek::executeCmdArgvInOut("cat", argv, pid, &in[0], &out[1], readFd, true, false, 0, 0, nullptr));
    // With an output descriptor given, readFd is the caller's own number and not the read end of a
    // new pipe. It must therefore not be closed in addition to out[1].
    EXPECT_EQ(readFd, out[1]);
    EXPECT_NE(::fcntl(in[0], F_GETFD), -1);  // the caller's descriptors stay open in the parent
    EXPECT_NE(::fcntl(out[1], F_GETFD), -1);
    ::close(in[0]);
    ::close(out[1]);
    EXPECT_EQ(readAll(out[0]), "fed");
    ::close(out[0]);
    int status = 0;
    // This function gives back a bare process id with no object behind it, so the caller has to
    // reap the child.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}

TEST(WekExecCmd, CollectedOutput) {
    const std::string helper = helperProgram();
    char buffer[64];
    int received = 0;
    bool started = false;
    EXPECT_TRUE(
        wek::retrieveCmdOutput("ten", helper, "write 10", buffer, sizeof buffer, received, started, true));
    EXPECT_TRUE(started);
    EXPECT_EQ(received, 10);

    // Output beyond the buffer is not read; the still-writing program is killed and reaped.
    EXPECT_TRUE(wek::retrieveCmdOutput("cut", helper, "write 100000", buffer, 4, received, started, true));
    // The count stops at the full buffer size of 4, so no byte is kept back for a terminating zero
    // and the buffer can't be used as a C string. Cut output still counts as success.
    EXPECT_EQ(received, 4);

    EXPECT_FALSE(wek::retrieveCmdOutput("none", "/nonexistent/tool", "", buffer, 4, received, started, true));
    EXPECT_FALSE(started);
    EXPECT_EQ(received, -1);

    std::string output;
    EXPECT_TRUE(wek::executeCmd("abc", helper, "abc", output, true));
    EXPECT_EQ(output, "abc");

    bool hasOutput = false;
    // The value of hasOutput going in matters. With false the call returns false although the
    // helper prints "x"; the same call with true going in returns true.
    EXPECT_FALSE(wek::checkCmdOutput("check", helper, "print x", hasOutput, started, true));
    EXPECT_FALSE(hasOutput);
    hasOutput = true;
    EXPECT_TRUE(wek::checkCmdOutput("check", helper, "print x", hasOutput, started, true));
    EXPECT_TRUE(hasOutput);
}

TEST(WekExecCmd, ArgumentLineIntoWords) {
    char* copy = nullptr;
    char** argv = wek::setArgs("/bin/ls", "  -l   -a ", copy);
    ASSERT_NE(argv, nullptr);
    // The words are copied into strings before freeArgs releases the array and the text copy
    // together. The array ends with a null pointer, which stops the loop.
    std::vector<std::string> words;
    for (char** p = argv; *p; ++p) words.push_back(*p);
    wek::freeArgs(argv, copy);
    EXPECT_EQ(words, (std::vector<std::string>{"/bin/ls", "-l", "-a"}));

    struct Case {
        const char* line;
        int count;
    };
    // The count includes the program: "-l -a" gives 1 + 2 = 3. An empty or blank line gives 2, the
    // same as a single word. A tab does not separate words, so "a\tb c" has two and gives 3.
    const Case cases[] = {{"-l -a", 3}, {"", 2}, {"   ", 2}, {"one", 2}, {"a\tb c", 3}};
    for (const Case& c : cases) EXPECT_EQ(wek::getArgCount(c.line), c.count) << c.line;
}

}  // namespace
