// GuiTestMain.cpp
//
// main() of the GUI test programs: lists the tests without an application (listing runs without a
// display), otherwise asks for the OpenGL 2.1 surface the program asks for and runs the tests
// inside one application object. Each program gets its own home and XDG directories (web engine
// processes would otherwise lock each other's profile files), what the web engine needs before
// the application exists (shared OpenGL contexts and the client's URL scheme) and a software
// renderer without threads and disk cache of its own; before the leak check, threads that are
// ending get the time to end.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSurfaceFormat>
#include <QThreadPool>
#include <QTimer>
#include <cstdlib>
#include <string>
#include <utility>

#include "ClientProtocolHandler.h"
#include "NativeClientStartup.h"
#include "TestRendererSettings.h"
#include "TestTempDir.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The X keyboard library hands strndup a bounded text without terminating zero, which the
// sanitizer's strict string checks take for an overflow. The strict checks stay on for everything
// else: the program starts itself again with only that check switched off.
void relaxStrictStringChecks(char** argv) {
    const char* options = std::getenv("ASAN_OPTIONS");
    if (!options) return;
    const std::string text(options);
    if (text.find("strict_string_checks=1") == std::string::npos) return;
    if (text.find("strict_string_checks=0") != std::string::npos) return;  // started again already
    const std::string relaxed = std::string(options) + ":strict_string_checks=0";
    ::setenv("ASAN_OPTIONS", relaxed.c_str(), 1);
    ::execv("/proc/self/exe", argv);
}

// HOME and the XDG directories inside `root` (owner only, as the runtime directory must be).
void useOwnDirectories(const wektest::TempDir& root) {
    const std::pair<const char*, const char*> dirs[] = {{"HOME", "home"},
                                                        {"XDG_DATA_HOME", "data"},
                                                        {"XDG_CACHE_HOME", "cache"},
                                                        {"XDG_CONFIG_HOME", "config"},
                                                        {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& dir : dirs) {
        const std::string path = root.file(dir.second);
        ::mkdir(path.c_str(), 0700);
        ::setenv(dir.first, path.c_str(), 1);
    }
}

// No session bus unless one is given: without an address the D-Bus library starts a bus through
// a forked helper, and a child forked while another thread holds the sanitizer's allocator lock
// never gets past its first free; the program then waits for the helper's answer for ever. The
// client needs no bus, and the programs the tests start inherit the address.
void useNoSessionBus() {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 0);
}

// The renderer settings of the test programs; values already in the environment are kept.
void useQuietSoftwareRenderer() {
    for (const wektest::RendererSetting& setting : wektest::kTestRendererSettings)
        ::setenv(setting.name, setting.value, 0);
}

#if defined(__SANITIZE_ADDRESS__)
// The number of threads of this process.
int threadCount() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
    return count;
}

// Threads told to end by the tests' last objects (the web engine's workers and compositor, the
// renderer's) end a moment after the tests returned; the leak check runs once they have, on a
// settled process. Events run until the number of threads has held for kSettledMs (at most
// kSettleLimitMs: the web engine's idle workers also end on their own at any time, which this
// cannot rule out).
void letEndingThreadsEnd() {
    constexpr int kPollMs = 100;
    constexpr int kSettledMs = 1000;
    constexpr int kSettleLimitMs = 10000;
    const QDeadlineTimer limit(kSettleLimitMs);
    QDeadlineTimer settled(kSettledMs);
    int count = threadCount();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int now = threadCount();
        if (now != count) {
            count = now;
            settled.setRemainingTime(kSettledMs);
        }
        if (settled.hasExpired() || limit.hasExpired()) loop.quit();
    });
    poll.start(kPollMs);
    loop.exec();
}
#endif

}  // namespace

int main(int argc, char** argv) {
    relaxStrictStringChecks(argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    const wektest::TempDir ownDirectories("velmora-gui");
    useOwnDirectories(ownDirectories);
    useNoSessionBus();
    // The engine's sandbox refuses to run as root.
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    useQuietSoftwareRenderer();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ClientProtocolHandler::inializeInstance();
    // As the program's start-up does: the native client creates real server proxies.
    wek::NativeClientStartup::installServices();
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication application(argc, argv);
    // Idle workers of Qt's thread pool end on their own after a while; here they stay until the
    // exit, so that no thread of Qt's own ends while the leak checker looks.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    const int result = RUN_ALL_TESTS();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#if defined(__SANITIZE_ADDRESS__)
    letEndingThreadsEnd();
    // Leaks are checked here, while the application lives: at exit the system's libraries drop
    // their display and message-bus connections (and unload modules) in ways the leak checker
    // cannot follow. The check at exit is then skipped.
    __lsan_do_leak_check();
#endif
    return result;
}
