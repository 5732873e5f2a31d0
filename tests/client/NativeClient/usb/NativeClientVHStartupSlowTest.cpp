// USB forwarding at the program's start-up, run as a process from a program directory of its own:
// without the USB module, with a module of another minor version, and with a fitting one (the
// USB proxy program stand-in is launched). Each run asks for the OpenGL self-test (-o), which ends
// the program after the start-up instead of opening the window.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Pipe.h"
#include "Poco/PipeStream.h"
#include "Poco/Process.h"
#include "Poco/StreamCopier.h"
#include "TestFiles.h"
#include "TestTempDir.h"
#include "ThreadTestSupport.h"
#include "UsbProgramsLock.h"
#include "VHProxyControl.h"
#include "VHWComm.h"

namespace wektest {
namespace {

class UsbStartupProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The program sees every process of the machine, the USB programs of the other tests of
        // this run among them: one at a time.
        ASSERT_GE(m_lock.open(), 0);
        ASSERT_EQ(0, m_lock.lock());
        std::filesystem::create_directories(m_dir.file("bin/virtualhere"));
        std::filesystem::create_directories(m_dir.file("home"));
        ASSERT_TRUE(copyProgram(VELMORA_CLIENT_PROGRAM, m_dir.file("bin/velmora-client")));
    }
    void TearDown() override {
        UsbProgramsLock::endProxy(std::atoi(readFile(m_dir.file("state/vhproxy.pid")).c_str()), SIGKILL);
    }
    void installPrograms(const std::string& moduleVariant) {
        ASSERT_TRUE(
            copyProgram(std::string(VH_STANDIN_DIR) + "/module-" + moduleVariant + "/libVodivozIrurIriruz.so",
                        m_dir.file("bin/libVodivozIrurIriruz.so")));
        ASSERT_TRUE(copyProgram(VH_STANDIN_SERVER, m_dir.file("bin/virtualhere/vhusbdosx")));
        ASSERT_TRUE(copyProgram(VH_STANDIN_PROXY, m_dir.file("bin/vhproxy")));
    }
    // Runs the copied program with `-l debug -o`; its standard output.
    std::string run() {
        Poco::Process::Env env;
        env["HOME"] = m_dir.file("home");
        env["TMPDIR"] = m_dir.path();
        env["VELMORA_VHPROXY_STATE"] = m_dir.file("state");
        // The program refuses root unless the web engine's sandbox is switched off on purpose.
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
        // The X keyboard library hands strndup a bounded text without terminating zero, which the
        // sanitizer's strict string checks take for an overflow (as in the GUI tests' main).
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            env["ASAN_OPTIONS"] = std::string(asan) + ":strict_string_checks=0";
        env["XDG_DATA_HOME"] = m_dir.file("home/data");
        env["XDG_CACHE_HOME"] = m_dir.file("home/cache");
        env["XDG_STATE_HOME"] = m_dir.file("home/state");
        Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
        env["VELMORA_VHPROXY_PORT"] = std::to_string(probe.address().port());
        probe.close();
        Poco::Pipe outPipe;
        Poco::ProcessHandle handle =
            Poco::Process::launch(m_dir.file("bin/velmora-client"), {"-l", "debug", "-o"}, m_dir.path(),
                                  nullptr, &outPipe, &outPipe, env);
        std::string out;
        Poco::PipeInputStream stream(outPipe);
        Poco::StreamCopier::copyToString(stream, out);
        m_status = handle.wait();
        return out;
    }
    static bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    wektest::UsbProgramsLock m_lock;
    int m_status = -1;
    TempDir m_dir{"velmora-usb-startup"};
};

TEST_F(UsbStartupProcess, WithoutTheModuleUsbForwardingIsOffAndNothingOfItStarts) {
    const std::string out = run();
    EXPECT_EQ(0, m_status) << out;
    EXPECT_TRUE(has(out, "CC: VirtualHere integration disabled, err: VirtualHere USB module not found"))
        << out;
    EXPECT_FALSE(has(out, "Starting VirtualHere Support")) << out;
    EXPECT_FALSE(has(out, "Launching vhproxy")) << out;
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("state/vhproxy.pid")));
}

TEST_F(UsbStartupProcess, ModuleOfAnotherMinorVersionDisablesUsbForwarding) {
    installPrograms("16.1.0");
    const std::string out = run();
    EXPECT_EQ(0, m_status) << out;
    EXPECT_TRUE(has(out, "Library mismatch: Disabling VirtualHere integration")) << out;
    EXPECT_FALSE(has(out, "Starting VirtualHere Support")) << out;
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("state/vhproxy.pid")));
}

TEST_F(UsbStartupProcess, FittingModuleStartsUsbSupportAndLaunchesTheProxyProgram) {
    // The program runs as a process of its own and sees every process of the machine. A "vhproxy"
    // of this user that does not answer on the channel (another test's, or any program of that
    // name) is stopped through the program's own stop command, which ends nothing here, and a new
    // one is started. Only a compatible one that answers on the channel's fixed port is rightly
    // kept instead, as the client's own check finds.
    bool compatible = false;
    if (wek::checkVHProxyRunning(false) && wek::queryRunningVHProxy(nullptr, nullptr, &compatible) &&
        compatible)
        GTEST_SKIP() << "a compatible \"vhproxy\" of this user answers on 127.0.0.1:" << wek::VHWComm::port()
                     << "; the client keeps it instead of starting one";
    installPrograms("16.0.0");
    const std::string out = run();
    EXPECT_EQ(0, m_status) << out;
    EXPECT_TRUE(has(out, "Starting VirtualHere Support")) << out;
    EXPECT_TRUE(has(out, "Launching vhproxy")) << out;
    EXPECT_TRUE(has(out, "Started vhproxy, pid ")) << out;
    // The service outlives the client as a service of its own.
    EXPECT_TRUE(
        eventually(20000, [&] { return std::atoi(readFile(m_dir.file("state/vhproxy.pid")).c_str()) > 0; }));
}

}  // namespace
}  // namespace wektest
