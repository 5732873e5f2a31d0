// Tests of the external command object: results, reaping, chains and detached starts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "ProcessTestSupport.h"
#include "TestFiles.h"
#include "ThreadTestSupport.h"
#include "WekExternalCmd.h"

namespace {

using wektest::helperProgram;
using wektest::readAll;
using wektest::reaped;

// Limit of calls that must return; reaching it means a hang, whatever the machine's load.
constexpr int kHangLimitMs = 120000;

TEST(WekExternalCmd, WaitRecordsANormalExitOnly) {
    wek::WekExternalCmd cmd;
    // The result tells whether the program could be started and not whether it succeeded: exit
    // code 3 still gives true. The call has also waited for the child, so the code can be read at
    // once.
    ASSERT_TRUE(cmd.runCommand("exit", helperProgram(), {"exit", "3"}, true));
    EXPECT_FALSE(cmd.hasBeenStarted());
    EXPECT_TRUE(cmd.exitCodeValid());
    EXPECT_EQ(cmd.exitCode(), 3);

    wek::WekExternalCmd killed;
    ASSERT_TRUE(killed.runCommand("signal", helperProgram(), {"signal", "9"}, true));
    // A program ended by a signal has no exit code, so none becomes valid, but the child is reaped
    // and the object is free again.
    EXPECT_FALSE(killed.exitCodeValid());
    EXPECT_FALSE(killed.hasBeenStarted());
}

TEST(WekExternalCmd, WaitNeverBlocksOnAChildWritingAMegabyte) {
    const int before = wektest::openDescriptorCount();
    wek::WekExternalCmd cmd;
    bool started = false;
    // A megabyte is far more than a pipe holds by default. If the parent waited without taking the
    // output, the child would block in its write and the parent in its wait, for ever. The time
    // limit turns such a hang into a failure.
    wektest::runWithin(kHangLimitMs, [&] {
        started = cmd.runCommand("big", helperProgram(), {"write", "1048576"}, true);
    });
    EXPECT_TRUE(started);
    EXPECT_TRUE(cmd.exitCodeValid());
    EXPECT_EQ(cmd.exitCode(), 0);
    EXPECT_EQ(wektest::openDescriptorCount(), before);
}

TEST(WekExternalCmd, OutputToAGivenDescriptor) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    wek::WekExternalCmd cmd;
    ASSERT_TRUE(cmd.runCommand("print", helperProgram(), {"print", "hello"}, true, false, 0, 0, &ends[1]));
    ::close(ends[1]);
    // The parent's own write end has to be closed before this read. While it stays open, the pipe
    // never reports its end and the read would not return.
    EXPECT_EQ(readAll(ends[0]), "hello");
    ::close(ends[0]);
}

// Every way an object lets go of its child reaps it and leaves no descriptor behind.
TEST(WekExternalCmd, NoZombieAndNoDescriptorAfterAnyPath) {
    const int before = wektest::openDescriptorCount();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // A plain function pointer is enough, because the lambdas in the table capture nothing and
        // so convert to it. The empty one for the destructor leaves the work to the end of the
        // inner block below.
        void (*finish)(wek::WekExternalCmd&);
    };
    const Case cases[] = {
        {"waitForExit", {"exit", "4"}, [](wek::WekExternalCmd& c) { c.waitForExit(); }},
        {"exitCmd", {"sleep"}, [](wek::WekExternalCmd& c) { c.exitCmd(); }},
        {"destructor", {"sleep"}, [](wek::WekExternalCmd&) {}},
        {"checkIfRunning after exit",
         {"exit", "0"},
         [](wek::WekExternalCmd& c) {
             // A failing ASSERT in here leaves only the lambda, so the checks after finish still
             // run for this case.
             ASSERT_TRUE(wektest::eventually(kHangLimitMs, [&] { return !c.checkIfRunning(); }));
         }},
        {"checkIfRunning after signal",
         {"sleep"},
         [](wek::WekExternalCmd& c) {
             EXPECT_TRUE(c.checkIfRunning());
             c.sendSignal(SIGTERM);
             // The signal takes effect at some later moment, so the state is polled. The call that
             // first finds the child ended also reaps it, which is why the object holds no child
             // afterwards.
             ASSERT_TRUE(wektest::eventually(kHangLimitMs, [&] { return !c.checkIfRunning(); }));
             EXPECT_FALSE(c.hasBeenStarted());
         }},
    };
    for (const Case& c : cases) {
        int pid = 0;
        {
            wek::WekExternalCmd cmd;
            ASSERT_NE(cmd.openPipe(c.what, helperProgram(), c.args, nullptr, true), nullptr) << c.what;
            // The process id is copied while the child is still held, because the checks below run
            // after the object is gone.
            pid = cmd.pid();
            ASSERT_GT(pid, 0);
            c.finish(cmd);
        }
        EXPECT_TRUE(reaped(pid)) << c.what;
        EXPECT_EQ(wektest::openDescriptorCount(), before) << c.what;
    }
}

TEST(WekExternalCmd, WaitForExitRecordsTheStatus) {
    wek::WekExternalCmd cmd;
    ASSERT_NE(cmd.openPipe("exit", helperProgram(), {"exit", "7"}, nullptr, true), nullptr);
    // Nothing has read the stream at this point: waiting without taking the output first is
    // allowed and still records the status.
    cmd.waitForExit();
    EXPECT_TRUE(cmd.exitCodeValid());
    EXPECT_EQ(cmd.exitCode(), 7);
}

TEST(WekExternalCmd, ChainsFeedOneProgramIntoTheNext) {
    const int before = wektest::openDescriptorCount();
    int leftPid = 0;
    int rightPid = 0;
    int survivor = -1;
    {
        wek::WekExternalCmd left;
        wek::WekExternalCmd right;
        FILE* out = wek::WekExternalCmd::createPipe2("chain", nullptr, left, helperProgram(),
                                                     {"print", "through"}, right, "/bin/cat", {});
        ASSERT_NE(out, nullptr);
        // A file opened now may take any number the chain used: it must survive the objects.
        survivor = ::open("/dev/null", O_RDONLY);
        ASSERT_GE(survivor, 0);
        EXPECT_EQ(readAll(out), "through");  // the end of input reaches cat: nobody else holds the pipe
        leftPid = left.pid();
        rightPid = right.pid();
    }
    // open takes the lowest free number, so this file may have got one that the chain had already
    // closed. An object closing that number a second time would close this file instead, and fcntl
    // would return -1.
    EXPECT_NE(::fcntl(survivor, F_GETFD), -1);
    ::close(survivor);
    EXPECT_TRUE(reaped(leftPid));
    EXPECT_TRUE(reaped(rightPid));
    EXPECT_EQ(wektest::openDescriptorCount(), before);

    {
        wek::WekExternalCmd first;
        wek::WekExternalCmd middle;
        wek::WekExternalCmd last;
        // The text passes two pipes between the programs before it reaches the returned stream,
        // which belongs to the last one.
        FILE* out =
            wek::WekExternalCmd::createPipe3("chain3", nullptr, first, helperProgram(), {"print", "abc"},
                                             middle, "/bin/cat", {}, last, "/bin/cat", {});
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(readAll(out), "abc");
    }
    EXPECT_EQ(wektest::openDescriptorCount(), before);
}

TEST(WekExternalCmd, ChainWhoseLastProgramFailsGivesNull) {
    const int before = wektest::openDescriptorCount();
    wek::WekExternalCmd left;
    wek::WekExternalCmd right;
    wektest::ScopedCaptureLogger log;
    EXPECT_EQ(wek::WekExternalCmd::createPipe2("chain", nullptr, left, helperProgram(), {"print", "x"}, right,
                                               "/nonexistent/cat", {}),
              nullptr);
    EXPECT_TRUE(log.channel().contains("chain: Starting /nonexistent/cat failed"));
    // The failed chain has already let go of the left program and its pipes. Both objects are
    // still alive here, so the descriptor count below can't owe its result to their destructors.
    EXPECT_FALSE(left.hasBeenStarted());
    EXPECT_EQ(wektest::openDescriptorCount(), before);

    // A left program that fails still gives the right one's stream, which ends at once.
    wek::WekExternalCmd left2;
    wek::WekExternalCmd right2;
    // The two ends are not treated alike: a chain without its last program has no output to offer
    // and gives null, while one without its first still has a running reader, here a cat with
    // empty input.
    FILE* out = wek::WekExternalCmd::createPipe2("chain", nullptr, left2, "/nonexistent/tool", {}, right2,
                                                 "/bin/cat", {});
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(log.channel().contains("chain: Starting /nonexistent/tool failed"));
    EXPECT_EQ(readAll(out), "");
    // right2 is still in scope, so its child has to be ended and reaped explicitly before zombies
    // and descriptors are counted.
    right2.exitCmd();
    EXPECT_EQ(wektest::zombieChildren(), 0);
    EXPECT_EQ(wektest::openDescriptorCount(), before);
}

TEST(WekExternalCmd, BackgroundProgramIsDetached) {
    wektest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string report = dir.path() + "report";
    int sockets[2];
    // The pair is made before the start and without the close-on-exec flag, so a plain fork and
    // exec would pass both ends on to the program.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);

    ASSERT_TRUE(wek::WekExternalCmd::runCommandBackground("daemon", helperProgram(), {"daemon", report}));
    // The call returns while the program is still running, so the report appears at an unknown
    // time and has to be polled for.
    ASSERT_TRUE(wektest::eventually(kHangLimitMs, [&] { return !wektest::readFile(report).empty(); }));
    std::istringstream fields(wektest::readFile(report));
    int pid = 0, session = 0, parent = 0, hupIgnored = 0;
    std::string standard, others;
    fields >> pid >> session >> parent >> hupIgnored >> standard >> others;
    ::kill(pid, SIGKILL);

    EXPECT_NE(session, ::getsid(0));  // a session of its own (led by the ended first child)
    EXPECT_NE(parent, ::getpid());
    EXPECT_EQ(hupIgnored, 1);
    EXPECT_EQ(standard, "/dev/null,/dev/null,/dev/null");
    // The empty list means that nothing beyond the three standard descriptors was passed on,
    // including the socket pair opened above.
    EXPECT_EQ(others, "[]");
    EXPECT_TRUE(reaped(pid));

    // The socket the caller closes is seen closed by its peer: the program holds no copy.
    ::close(sockets[0]);
    char byte;
    EXPECT_EQ(::read(sockets[1], &byte, 1), 0);
    ::close(sockets[1]);
}

TEST(WekExternalCmd, BackgroundProgramThatCannotStartFails) {
    wektest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string plain = dir.path() + "plain";
    ASSERT_TRUE(wektest::copyProgram(helperProgram(), plain, 0644));
    wektest::ScopedAppPath appPath(dir.path());
    wektest::ScopedCaptureLogger log;
    // The detached program is not a direct child of the caller, yet its failing exec still comes
    // back as false and as a log line with the reason.
    EXPECT_FALSE(wek::WekExternalCmd::runCommandBackground("bg", plain, {"sleep"}));
    EXPECT_TRUE(log.channel().contains("bg: Can't start program '" + plain + "': 'Permission denied'"));
    EXPECT_FALSE(wek::WekExternalCmd::runCommandBackground("bg", dir.path() + "missing", {}));
    // Failed starts must not leave the intermediate child behind either.
    EXPECT_EQ(wektest::zombieChildren(), 0);
}

TEST(WekExternalCmd, ArgumentsQuotedForTheLog) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"a", "b"}, "a b"},
        {{"a b", "say \"hi\""}, "\"a b\" \"say \\\"hi\\\"\""},
        {{"\"kept as is\""}, "\"kept as is\""},
        {{"", "x"}, "x"},
        {{"dir\\ x\\"}, "\"dir\\ x\\\\\""},
        {{"tab\there"}, "\"tab\there\""},
    };
    for (const Case& c : cases) EXPECT_EQ(wek::WekExternalCmd::cmdArgsToString(c.args), c.line);
}

}  // namespace
