// Tests of the process table and of the operating-system version.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "CapturingChannel.h"
#include "OsProductVersion.h"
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
    wek::WekExternalCmd longer, first, second;
    startCopy(longer, "vhproxyd");
    EXPECT_EQ(wek::getPID("vhproxy", -1), 0);
    EXPECT_FALSE(wek::isRunning("vhproxy", false));

    startCopy(first, "vhproxy");
    startCopy(second, "vhproxy");
    const int low = std::min(first.pid(), second.pid());
    const int high = std::max(first.pid(), second.pid());
    struct Case {
        std::string name;
        int index;
        int pid;
    };
    const Case cases[] = {
        {"vhproxy", -1, low},
        {"vhproxy", 0, low},
        {"vhproxy", 1, high},
        {"vhproxy", 2, 0},
        {"/some/other/dir/vhproxy", -1, low},
        {"vhproxyd", 0, longer.pid()},
        {"vhprox", -1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(wek::getPID(c.name, c.index), c.pid) << c.name << " " << c.index;
    EXPECT_TRUE(wek::isRunning("vhproxy", false));
    EXPECT_TRUE(wek::isRunning(low));

    EXPECT_TRUE(wek::terminateProcess("vhproxyd"));
    longer.waitForExit();
    EXPECT_FALSE(longer.exitCodeValid());  // ended by the signal
}

TEST_F(ProcessTable, NeverTheCallerItselfNorAZombie) {
    // Other copies of this test program may run beside it; this one is never among the matches.
    const std::string self = wek::runningProgramPath();
    for (int index = -1, pid = wek::getPID(self, index); pid != 0 && index < 64;
         pid = wek::getPID(self, ++index))
        EXPECT_NE(pid, ::getpid()) << index;

    wek::WekExternalCmd zombie;
    startCopy(zombie, "wekzombie");
    const int pid = zombie.pid();
    zombie.sendSignal(SIGKILL);  // not reaped: stays a zombie until exitCmd
    ASSERT_TRUE(wektest::eventually(kWaitLimitMs, [&] { return wektest::processState(pid) == 'Z'; }));
    EXPECT_EQ(wek::getPID("wekzombie", -1), 0);
    zombie.exitCmd();
    EXPECT_TRUE(wektest::reaped(pid));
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
