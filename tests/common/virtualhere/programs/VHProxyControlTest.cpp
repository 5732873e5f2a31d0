// Tests of the USB proxy program control against the program's stand-in: finding, querying,
// starting, replacing and stopping it, and the service's process set-up.

#include <fcntl.h>

#include <gmock/gmock.h>

#include <sstream>

#include "ProcessTable.h"
#include "UsbProgramFixture.h"
#include "VHProxyControl.h"
#include "WekExternalCmd.h"

using testing::HasSubstr;

namespace {

class VHProxyControlTest : public wektest::UsbProgramTest {
protected:
    void SetUp() override {
        UsbProgramTest::SetUp();
        installProxy();
    }

    // The pid of the line "Started vhproxy, pid <n>", 0 without one.
    int startedPid() {
        for (const std::string& line : lines())
            if (line.rfind("Started vhproxy, pid ", 0) == 0) return std::atoi(line.c_str() + 21);
        return 0;
    }

    // Stops the service through the client and waits until it has gone and been reaped.
    void stopAndAwait(int pid) {
        EXPECT_TRUE(wek::stopVHProxy());
        EXPECT_TRUE(
            wektest::eventually(wektest::kProgramWaitMs, [&] { return wektest::processState(pid) == 0; }));
        m_foreign.erase(pid);
    }
};

TEST_F(VHProxyControlTest, StartsADetachedServiceWhenNoneRunsAndStopsIt) {
    EXPECT_FALSE(wek::vhProxyIsActive());
    EXPECT_FALSE(logged("Found running"));  // no channel traffic without a process

    // A descriptor of the client that a careless start would hand on.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    EXPECT_TRUE(wek::startVHProxy());
    ::close(inheritable);
    const int pid = startedPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitForService(), pid);

    // Its own session, 0 to 2 on /dev/null, nothing else open.
    std::istringstream report(wektest::readFile(m_state + "service-report"));
    int reportedPid = 0, session = 0;
    std::string stdio, others;
    report >> reportedPid >> session >> stdio >> others;
    EXPECT_EQ(reportedPid, pid);
    EXPECT_EQ(session, pid);
    EXPECT_EQ(stdio, "/dev/null,/dev/null,/dev/null");
    EXPECT_EQ(others, "[]");

    // Once it answers, a second start finds it and starts nothing.
    ASSERT_TRUE(wektest::eventually(wektest::kProgramWaitMs, [] {
        bool compatible = false;
        return wek::queryRunningVHProxy(nullptr, nullptr, &compatible) && compatible;
    }));
    clearLines();
    EXPECT_TRUE(wek::startVHProxy());
    EXPECT_TRUE(loggedLine("vhProxySupport: vhproxy currently running, not starting again"));
    EXPECT_EQ(startedPid(), 0);

    // Stopped, it leaves no zombie behind.
    stopAndAwait(pid);
    EXPECT_FALSE(wek::checkVHProxyRunning(false));
    EXPECT_EQ(wektest::zombieChildren(), 0);
}

TEST_F(VHProxyControlTest, AnIncompatibleOrSilentServiceIsStoppedAndReplaced) {
    struct Case {
        const char* mode;
        std::vector<std::string> expected;
    } cases[] = {
        {"version=15.0.0",
         {"Incompatible vhproxy daemon found.  Running version: '15.0.0'.  Required version: '16.0.0'",
          "vhProxySupport: vhproxy shutting down incompatible running instance and starting again"}},
        {"noversion",
         {"Incompatible vhproxy daemon found.  Running version: unknown.  Required version: '16.0.0'",
          "vhProxySupport: vhproxy shutting down incompatible running instance and starting again"}},
        {"mute",
         {"vhProxySupport: Can't reach vhproxy",
          "vhProxySupport: vhproxy is not responding, trying to shut it down"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const int old = spawn({m_programDir + "vhproxy", "--runService"},
                              {std::string("VELMORA_VHPROXY_MODE=") + c.mode});
        ASSERT_GT(old, 0);
        ASSERT_EQ(waitForService(), old);
        if (std::string(c.mode) != "mute") {
            ASSERT_TRUE(wektest::eventually(wektest::kProgramWaitMs, [] {
                bool compatible = true;
                return wek::queryRunningVHProxy(nullptr, nullptr, &compatible);
            }));
        }
        clearLines();

        EXPECT_TRUE(wek::startVHProxy());
        for (const std::string& line : c.expected) EXPECT_TRUE(loggedLine(line)) << line;
        EXPECT_TRUE(logged("--stopService"));
        EXPECT_EQ(waitChild(old), 0);  // ended by the stop command, before the new start
        const int replacement = startedPid();
        ASSERT_GT(replacement, 0);
        EXPECT_NE(replacement, old);
        EXPECT_EQ(waitForService(old), replacement);
        stopAndAwait(replacement);
    }
}

// A "vhproxy" of the client's user counts wherever its file lies: one started from another
// folder is found, asked, kept while it answers, and stopped by the stop command.
TEST_F(VHProxyControlTest, AServiceOfTheUserFromAnotherFolderIsTheClients) {
    const std::string elsewhere = m_dir + "elsewhere/";
    std::filesystem::create_directories(elsewhere);
    ASSERT_TRUE(wektest::copyProgram(VH_STANDIN_PROXY, elsewhere + "vhproxy", 0755));
    const int service = spawn({elsewhere + "vhproxy", "--runService"});
    ASSERT_GT(service, 0);
    ASSERT_EQ(waitForService(), service);
    ASSERT_TRUE(wektest::eventually(wektest::kProgramWaitMs, [] {
        bool compatible = false;
        return wek::queryRunningVHProxy(nullptr, nullptr, &compatible) && compatible;
    }));
    clearLines();

    EXPECT_TRUE(wek::checkVHProxyRunning(false));
    EXPECT_TRUE(wek::startVHProxy());
    EXPECT_TRUE(loggedLine("vhProxySupport: vhproxy currently running, not starting again"));
    EXPECT_EQ(startedPid(), 0);
    EXPECT_TRUE(wek::stopVHProxy());
    EXPECT_TRUE(logged("--stopService"));
    ASSERT_TRUE(
        wektest::eventually(wektest::kProgramWaitMs, [&] { return wektest::processState(service) == 'Z'; }));
    EXPECT_EQ(waitChild(service), 0);
    EXPECT_FALSE(wek::checkVHProxyRunning(false));
}

// Another user's "vhproxy" of the very program file is not the client's: it is neither queried
// nor stopped, and the client starts its own beside it (root only: the other user's process is
// started by changing the user).
TEST_F(VHProxyControlTest, AnotherUsersServiceIsNotTheClients) {
    if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
    for (const std::string& dir : {m_dir, m_programDir}) ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string closed = wektest::closedToOthers(m_programDir);
    if (!closed.empty()) GTEST_SKIP() << "other users cannot reach the program folder: " << closed;
    const std::string program = m_programDir + "vhproxy";
    std::string mode = "VELMORA_VHPROXY_MODE=mute";
    std::string state = "VELMORA_VHPROXY_STATE=" + m_dir + "foreign-state";
    char* env[] = {&mode[0], &state[0], nullptr};
    wek::WekExternalCmd foreign;
    ASSERT_TRUE(
        foreign.runCommand("foreign", program, {"--runService"}, false, false, 65534, 0, nullptr, env));
    ASSERT_TRUE(wektest::eventually(wektest::kProgramWaitMs,
                                    [&] { return wek::processExecutablePath(foreign.pid()) == program; }));

    EXPECT_FALSE(wek::checkVHProxyRunning(false));
    EXPECT_TRUE(wek::stopVHProxy());
    EXPECT_TRUE(loggedLine("vhProxySupport: vhproxy stopped"));
    EXPECT_TRUE(wek::startVHProxy());
    EXPECT_FALSE(logged("Found running"));
    EXPECT_FALSE(logged("--stopService"));
    const int own = startedPid();
    ASSERT_GT(own, 0);
    EXPECT_EQ(waitForService(), own);
    EXPECT_TRUE(wek::checkVHProxyRunning(false));
    stopAndAwait(own);
    // The other user's process was left alone.
    EXPECT_EQ(wek::processExecutablePath(foreign.pid()), program);
    EXPECT_NE(wektest::processState(foreign.pid()), 'Z');
}

TEST_F(VHProxyControlTest, StoppingWithoutAServiceRunsNothing) {
    EXPECT_TRUE(wek::stopVHProxy());
    EXPECT_TRUE(loggedLine("vhProxySupport: vhproxy stopped"));
    EXPECT_FALSE(logged("--stopService"));
}

TEST_F(VHProxyControlTest, AStopCommandThatFailsFailsTheStop) {
    // A service of another state directory makes a "vhproxy" process; the pid file of ours names
    // a program that is no proxy, which the stop command refuses to signal.
    const int other = spawn({m_programDir + "vhproxy", "--runService"},
                            {"VELMORA_VHPROXY_MODE=mute", "VELMORA_VHPROXY_STATE=" + m_dir + "other-state"});
    ASSERT_GT(other, 0);
    ASSERT_TRUE(wektest::eventually(wektest::kProgramWaitMs, [] { return wek::checkVHProxyRunning(false); }));
    std::filesystem::create_directories(m_state);
    wektest::writeTextFile(m_state + "vhproxy.pid", std::to_string(::getpid()));

    EXPECT_FALSE(wek::stopVHProxy());
    EXPECT_TRUE(logged("--stopService failed, status 2"));
}

TEST_F(VHProxyControlTest, AProgramThatCannotRunFailsTheStart) {
    wektest::writeTextFile(m_programDir + "vhproxy", "not a program\n");
    EXPECT_FALSE(wek::startVHProxy());
    EXPECT_TRUE(logged("startVHProxy: Failed running " + m_programDir + "vhproxy"));
    EXPECT_EQ(startedPid(), 0);
    EXPECT_EQ(wektest::zombieChildren(), 0);
}

TEST_F(VHProxyControlTest, HookCallsRecordOnlyPrintableValues) {
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"onBind", "1.2", "0x1234", "0xabcd", "/dev/bus/usb/001/002"}, 0},
        {{"onClientConnect", "10.0.0.1", "7"}, 0},
        {{"onBind", "1.3", "0x1", "0x2", "bad\x01path"}, 1},
        {{"onUnbind", std::string(3073, 'a'), "0x1", "0x2", "p"}, 1},
        {{"onClientDisconnect", "10.0.0.1", "7", "tab\there"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{m_programDir + "vhproxy"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(waitChild(spawn(argv)), c.status) << c.args[0];
    }
    EXPECT_EQ(wektest::readFile(m_state + "events"),
              "onBind\t1.2\t0x1234\t0xabcd\t/dev/bus/usb/001/002\nonClientConnect\t10.0.0.1\t7\n");
}

}  // namespace
