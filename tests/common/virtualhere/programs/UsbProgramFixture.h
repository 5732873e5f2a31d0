// UsbProgramFixture.h
//
// Fixture of the tests that run the stand-ins of the outside USB programs: a temporary program
// directory that gAppPath names (the module, "virtualhere/vhusbdosx" and "vhproxy" copied in on
// demand), a private home with its XDG directories, the proxy channel on a port of the test's
// own, the configuration fixture with a capturing logger, and a lock shared by every process of
// these tests (UsbProgramsLock.h). The client's lookups of the programs by name ("vhproxy",
// "vhusbdosx", "VirtualHere") see only the processes of this test (OwnProcessTable.h): a program
// of that name that another user or another test runs changes nothing. Every process a test
// starts is ended by its pid at the end, a "vhproxy" awaited until it has gone.

#ifndef VELMORA_TEST_USBPROGRAMFIXTURE_H
#define VELMORA_TEST_USBPROGRAMFIXTURE_H

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "OwnProcessTable.h"
#include "ProcessTestSupport.h"
#include "TestFiles.h"
#include "ThreadTestSupport.h"
#include "UsbProgramsLock.h"
#include "VHWComm.h"
#include "WekOSCmd.h"

extern char** environ;

namespace wektest {

// Generous limit of a wait for a stand-in to come up or go away; only a hang reaches it.
constexpr int kProgramWaitMs = 20000;

// A port of 127.0.0.1 that nothing listened on a moment ago.
inline int freeLocalPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class UsbProgramTest : public ConfigTest {
protected:
    void SetUp() override {
        ASSERT_GE(m_lock.open(), 0);
        ASSERT_EQ(0, m_lock.lock());
        m_processTable.reset(new ScopedOwnProcessTable);
        ConfigTest::SetUp();
        ASSERT_FALSE(m_dir.empty());
        m_programDir = m_dir + "bin/";
        m_home = m_dir + "home/";
        m_state = m_dir + "proxy-state/";
        std::filesystem::create_directories(m_programDir + "virtualhere");
        std::filesystem::create_directories(m_home);
        m_appPath.reset(new ScopedAppPath(m_programDir));
        ::setenv("HOME", m_home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_home + "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_home + "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (m_home + "state").c_str(), 1);
        ::setenv("VELMORA_VHPROXY_STATE", m_state.c_str(), 1);
        ::unsetenv("VELMORA_VHPROXY_MODE");
        m_proxyPort = freeLocalPort();
        ::setenv("VELMORA_VHPROXY_PORT", std::to_string(m_proxyPort).c_str(), 1);
        wek::VHWComm::setPort(m_proxyPort);
    }

    void TearDown() override {
        for (int pid : m_started) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        // Not our children: signalled only while the pid still names one of the stand-ins.
        for (int pid : m_foreign)
            if (isStandIn(pid)) UsbProgramsLock::endProxy(pid, SIGKILL);
        m_appPath.reset();
        ConfigTest::TearDown();
        m_processTable.reset();
    }

    // Whether the process runs one of the stand-in programs.
    static bool isStandIn(int pid) {
        char target[4096];
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) return false;
        std::string name(target, static_cast<std::size_t>(n));
        name = name.substr(name.rfind('/') + 1);
        return name.rfind("vhproxy", 0) == 0 || name.rfind("vhusbdosx", 0) == 0;
    }

    // Copies the module variant ("16.0.0", "noexec", ...) into the program directory.
    void installModule(const std::string& variant) {
        ASSERT_TRUE(
            copyProgram(std::string(VH_STANDIN_DIR) + "/module-" + variant + "/libVodivozIrurIriruz.so",
                        m_programDir + "libVodivozIrurIriruz.so", 0755));
    }
    std::string serverPath() const { return m_programDir + "virtualhere/vhusbdosx"; }
    void installServer(unsigned mode = 0755) {
        ASSERT_TRUE(copyProgram(VH_STANDIN_SERVER, serverPath(), mode));
    }
    void installProxy() { ASSERT_TRUE(copyProgram(VH_STANDIN_PROXY, m_programDir + "vhproxy", 0755)); }

    // Starts a program as this test's child with the environment plus `extra` ("NAME=value");
    // ended by its pid at the end unless the test reaps it first (forget).
    int spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> texts = args;
        std::vector<char*> argv;
        for (std::string& text : texts) argv.push_back(&text[0]);
        argv.push_back(nullptr);
        std::vector<std::string> envTexts(extra);
        for (char** entry = environ; *entry; ++entry) envTexts.push_back(*entry);
        std::vector<char*> envp;
        for (std::string& text : envTexts) envp.push_back(&text[0]);
        envp.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
        m_started.insert(pid);
        return pid;
    }
    // Waits for the child and returns its exit status (-1 after a signal).
    int waitChild(int pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        m_started.erase(pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The pid of the proxy service from its pid file (0 while there is none); a service found
    // there is ended at the end of the test.
    int servicePid() {
        const int pid = std::atoi(readFile(m_state + "vhproxy.pid").c_str());
        if (pid > 0 && !m_started.count(pid)) m_foreign.insert(pid);
        return pid;
    }
    // Waits until a service other than `previous` has written its pid file.
    int waitForService(int previous = 0) {
        int pid = 0;
        eventually(kProgramWaitMs, [&] {
            pid = servicePid();
            return pid > 0 && pid != previous;
        });
        return pid;
    }

    // Whether a captured line contains `part`.
    bool logged(const std::string& part) { return m_capture.channel().contains(part); }
    // Whether a captured line is exactly `text`.
    bool loggedLine(const std::string& text) {
        for (const std::string& line : lines())
            if (line == text) return true;
        return false;
    }

    UsbProgramsLock m_lock;
    std::unique_ptr<ScopedOwnProcessTable> m_processTable;
    std::string m_programDir;
    std::string m_home;
    std::string m_state;
    int m_proxyPort = 0;
    std::set<int> m_started;
    std::set<int> m_foreign;
    std::unique_ptr<ScopedAppPath> m_appPath;
};

// Skips a case run after another in the same process: the USB support's start-up state is
// process-wide and set once (ctest runs each case in a process of its own).
#define WEK_NEEDS_FRESH_PROCESS()                                                       \
    do {                                                                                \
        static bool s_processUsed = false;                                              \
        if (s_processUsed) GTEST_SKIP() << "needs a fresh process (run through ctest)"; \
        s_processUsed = true;                                                           \
    } while (0)

}  // namespace wektest

#endif  // VELMORA_TEST_USBPROGRAMFIXTURE_H
