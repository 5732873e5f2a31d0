// Tests of the process table and of the operating-system version.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "CapturingChannel.h"
#include "OsProductVersion.h"
#include "OwnProcessTable.h"
#include "ProcessTable.h"
#include "ProcessTestSupport.h"
#include "RunningProgramPath.h"
#include "ThreadTestSupport.h"
#include "WekExternalCmd.h"
#include "WekProcessInfo.h"

namespace {

using wektest::copyProgram;
using wektest::helperProgram;

constexpr int kWaitLimitMs = 120000;

// Copies of the helper program under chosen names in a directory the location rule allows.
class ProcessTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_dir.path().empty()); }

    // Starts a sleeping copy of the helper named `name`.
    void startCopy(wek::WekExternalCmd& cmd, const std::string& name) {
        const std::string path = m_dir.path() + name;
        if (::access(path.c_str(), X_OK) != 0) {
            ASSERT_TRUE(copyProgram(helperProgram(), path));
        }
        ASSERT_TRUE(cmd.runCommand(name, path, {"sleep"}, false));
        // The process shows its own executable once it has exec'd.
        const int pid = cmd.pid();
        ASSERT_TRUE(wektest::eventually(kWaitLimitMs,
                                        [&] { return wek::getPID(path, -1) != 0 && isExec(pid, path); }));
    }

    static bool isExec(int pid, const std::string& path) {
        char target[4096];
        const ssize_t n =
            ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
        return n > 0 && std::string(target, static_cast<std::size_t>(n)) == path;
    }

    wektest::TempDir m_dir;
    wektest::ScopedAppPath m_appPath{m_dir.path()};
};

TEST_F(ProcessTable, MatchesByWholeFileNameAndIndex) {
    // A name no other program on the machine has (the folder's unique one), and a longer one
    // that begins with it, as "vhproxyd" begins with "vhproxy".
    const std::string name = m_dir.name();
    const std::string longerName = name + "d";
    wek::WekExternalCmd longer, first, second;
    startCopy(longer, longerName);
    EXPECT_EQ(wek::getPID(name, -1), 0);
    EXPECT_FALSE(wek::isRunning(name, false));

    startCopy(first, name);
    startCopy(second, name);
    const int low = std::min(first.pid(), second.pid());
    const int high = std::max(first.pid(), second.pid());
    struct Case {
        std::string name;
        int index;
        int pid;
    };
    const Case cases[] = {
        {name, -1, low},
        {name, 0, low},
        {name, 1, high},
        {name, 2, 0},
        {"/some/other/dir/" + name, -1, low},
        {longerName, 0, longer.pid()},
        {name.substr(0, name.size() - 1), -1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(wek::getPID(c.name, c.index), c.pid) << c.name << " " << c.index;
    EXPECT_TRUE(wek::isRunning(name, false));
    EXPECT_TRUE(wek::isRunning(low));

    EXPECT_TRUE(wek::terminateProcess(longerName));
    longer.waitForExit();
    EXPECT_FALSE(longer.exitCodeValid());  // ended by the signal
}

// The lookup of the caller's user takes a process by the file name of its executable wherever
// the file lies, as the lookup by name does (a name no other program on the machine has).
TEST_F(ProcessTable, OwnUsersProgramIsFoundByNameWhereverItLies) {
    const std::string name = m_dir.name();
    EXPECT_EQ(wek::getOwnPID(name), 0);
    EXPECT_FALSE(wek::isRunningAsOwnUser(name));

    // A copy in a folder other than the program directory (which the start must allow).
    wektest::TempDir otherDir;
    ASSERT_FALSE(otherDir.path().empty());
    const std::string path = otherDir.path() + name;
    ASSERT_TRUE(copyProgram(helperProgram(), path));
    wek::WekExternalCmd own;
    {
        wektest::ScopedAppPath otherAppPath(otherDir.path());
        ASSERT_TRUE(own.runCommand("own", path, {"sleep"}, false));
    }
    ASSERT_TRUE(wektest::eventually(kWaitLimitMs, [&] { return isExec(own.pid(), path); }));
    struct Case {
        std::string name;
        int pid;
    };
    const Case cases[] = {
        {name, own.pid()},
        {path, own.pid()},
        {"/some/other/dir/" + name, own.pid()},  // only the file name counts
        {name + "d", 0},
        {name.substr(0, name.size() - 1), 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(wek::getOwnPID(c.name), c.pid) << c.name;
    EXPECT_TRUE(wek::isRunningAsOwnUser(name));

    // A program deleted while it runs is still found by its name.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(wek::getOwnPID(name), own.pid());
}

// Another user's process of the name is not the caller's, though the lookup by name sees it
// (root only: the other user's process is started by changing the user).
TEST_F(ProcessTable, AnotherUsersProcessOfTheNameIsNotOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
    const wektest::SharedHelperCopy helper(m_dir.name());
    if (helper.program().empty()) GTEST_SKIP() << helper.why();
    const std::string name = m_dir.name();
    wektest::ScopedAppPath appPath(helper.folder());
    wek::WekExternalCmd foreign;
    ASSERT_TRUE(foreign.runCommand("foreign", helper.program(), {"sleep"}, false, false, 65534));
    ASSERT_TRUE(wektest::eventually(kWaitLimitMs, [&] { return isExec(foreign.pid(), helper.program()); }));
    unsigned int real = 0, effective = 0;
    ASSERT_TRUE(wek::processUserIds(foreign.pid(), real, effective));
    EXPECT_EQ(real, 65534u);
    EXPECT_EQ(effective, 65534u);

    EXPECT_EQ(wek::getPID(name, -1), foreign.pid());
    EXPECT_EQ(wek::getOwnPID(name), 0);
    EXPECT_FALSE(wek::isRunningAsOwnUser(name));

    wek::WekExternalCmd own;
    ASSERT_TRUE(own.runCommand("own", helper.program(), {"sleep"}, false));
    ASSERT_TRUE(wektest::eventually(kWaitLimitMs, [&] { return isExec(own.pid(), helper.program()); }));
    EXPECT_EQ(wek::getOwnPID(name), own.pid());
}

TEST_F(ProcessTable, NeverTheCallerItselfNorAZombie) {
    // Other copies of this test program may run beside it; this one is never among the matches.
    const std::string self = wek::runningProgramPath();
    for (int index = -1, pid = wek::getPID(self, index); pid != 0 && index < 64;
         pid = wek::getPID(self, ++index))
        EXPECT_NE(pid, ::getpid()) << index;
    EXPECT_NE(wek::getOwnPID(self), ::getpid());

    const std::string name = m_dir.name();
    wek::WekExternalCmd zombie;
    startCopy(zombie, name);
    const int pid = zombie.pid();
    EXPECT_EQ(wek::getOwnPID(name), pid);
    zombie.sendSignal(SIGKILL);  // not reaped: stays a zombie until exitCmd
    ASSERT_TRUE(wektest::eventually(kWaitLimitMs, [&] { return wektest::processState(pid) == 'Z'; }));
    EXPECT_EQ(wek::getPID(name, -1), 0);
    EXPECT_EQ(wek::getOwnPID(name), 0);
    zombie.exitCmd();
    EXPECT_TRUE(wektest::reaped(pid));
}

// The view a test puts in place of the whole table (OwnProcessTable.h) shows only the test's own
// descendants: a process of the name that this process did not start, directly or through its
// children, is not seen through it; the test's own child is; the whole table is back afterwards.
TEST_F(ProcessTable, ATestsOwnViewShowsOnlyItsDescendants) {
    const std::string name = m_dir.name();
    const std::string path = m_dir.path() + name;
    ASSERT_TRUE(copyProgram(helperProgram(), path));
    // Started by a shell that ends at once: its parent is then another process than this one.
    FILE* shell = ::popen(("'" + path + "' sleep </dev/null >/dev/null 2>&1 & echo $!").c_str(), "r");
    ASSERT_NE(shell, nullptr);
    const int other = std::atoi(wektest::readAll(shell).c_str());
    ::pclose(shell);
    ASSERT_GT(other, 0);
    struct EndOther {
        int pid;
        ~EndOther() {
            if (isExec(pid, path)) ::kill(pid, SIGKILL);
        }
        std::string path;
    } endOther{other, path};
    ASSERT_TRUE(wektest::eventually(kWaitLimitMs, [&] { return isExec(other, path); }));
    EXPECT_NE(wektest::parentProcessId(other), ::getpid());
    EXPECT_EQ(wek::getPID(name, -1), other);
    {
        wektest::ScopedOwnProcessTable own;
        EXPECT_EQ(wek::getPID(name, -1), 0);
        EXPECT_EQ(wek::getOwnPID(name), 0);
        EXPECT_FALSE(wek::isRunning(name, false));
        wek::WekExternalCmd child;
        startCopy(child, name);
        EXPECT_EQ(wek::getPID(name, -1), child.pid());
        EXPECT_EQ(wek::getPID(name, 1), 0);
        EXPECT_EQ(wek::getOwnPID(name), child.pid());
    }
    EXPECT_EQ(wek::getPID(name, -1), other);
}

TEST_F(ProcessTable, TerminatingAMissingProgramSaysNothing) {
    wektest::ScopedCaptureLogger log;
    EXPECT_FALSE(wek::terminateProcess("wek-no-such-program"));
    EXPECT_TRUE(log.channel().lines().empty());
}

// Version and platform text read from an injected os-release file.
class OSVersion : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_dir.path().empty()); }
    void TearDown() override {
        wek::setOsReleasePath("/etc/os-release");
        wek::resetOSInfo();
    }
    wektest::TempDir m_dir;
};

TEST_F(OSVersion, VersionFromTheOsReleaseFile) {
    const std::string kernel = wek::kernelRelease();
    const std::string kernelHead = kernel.substr(0, kernel.find_first_not_of("0123456789."));
    struct Case {
        const char* what;
        std::string content;  // "" with exists false: no file
        bool exists;
        std::string version;
        std::string platform;
    };
    const Case cases[] = {
        {"integer", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", true, "12.0.0", "Linux 12"},
        {"two parts", "VERSION_ID=22.04\nID=ubuntu\n", true, "22.4.0", "Linux 22.04"},
        {"three parts", "VERSION_ID='11.7.10'\n", true, "11.7.10", "Linux 11.7.10"},
        {"no version", "NAME=Arch\n", true, "", "Linux " + kernelHead},
        {"no file", "", false, "", "Linux " + kernelHead},
        {"not a number", "VERSION_ID=\"rolling\"\n", true, "-1.-1.-1", "Linux rolling"},
    };
    for (const Case& c : cases) {
        const std::string path = m_dir.path() + "os-release";
        ::unlink(path.c_str());
        if (c.exists) wektest::writeTextFile(path, c.content);
        wek::setOsReleasePath(path);
        wek::resetOSInfo();
        int major = 0, minor = 0, patch = 0;
        wek::getOSVersion(&major, &minor, &patch);
        const std::string expected =
            c.version.empty() ? (kernelHead.empty() ? "-1.-1.-1" : wek::getOSVersionString()) : c.version;
        EXPECT_EQ(wek::getOSVersionString(), expected) << c.what;
        EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch), expected)
            << c.what;
        EXPECT_EQ(wek::getOSPlatform(), c.platform) << c.what;
        EXPECT_FALSE(wek::isMojaveOrAbove() || wek::isCatalinaOrAbove() || wek::isBigSur() ||
                     wek::isMontereyOrAbove());
    }
}

TEST_F(OSVersion, PlatformTextIsReadOnce) {
    const std::string path = m_dir.path() + "os-release";
    wektest::writeTextFile(path, "VERSION_ID=\"12\"\n");
    wek::setOsReleasePath(path);
    wek::resetOSInfo();
    EXPECT_EQ(wek::getOSPlatform(), "Linux 12");
    wektest::writeTextFile(path, "VERSION_ID=\"13\"\n");
    EXPECT_EQ(wek::getOSPlatform(), "Linux 12");
}

TEST(WekProcessInfo, LineEndCut) {
    char text[] = "ab\ncd";
    EXPECT_STREQ(wek::cleanLineEnd(text), "ab");
    char plain[] = "abc";
    EXPECT_STREQ(wek::cleanLineEnd(plain), "abc");
}

}  // namespace
