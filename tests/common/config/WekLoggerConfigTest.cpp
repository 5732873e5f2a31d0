// Tests of the logger's start-up from the configuration: the default log file in the per-user
// log directory, absolute and relative file names, the fallback file, out-of-range sizes,
// standard error and the level change at run time.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <vector>

#include "TestTempDir.h"
#include "ConfigTestSupport.h"
#include "Poco/DateTime.h"
#include "Poco/DateTimeFormatter.h"
#include "Poco/DirectoryIterator.h"
#include "Poco/Environment.h"
#include "Poco/File.h"
#include "Poco/FileChannel.h"
#include "Poco/FormattingChannel.h"
#include "Poco/Logger.h"
#include "Poco/Path.h"
#include "Poco/Timespan.h"
#include "TestFiles.h"
#include "WekBaseRunConfig.h"
#include "WekLoggerConfig.h"

using wek::WekBaseRunConfig;
using wek::WekLoggerConfig;

using wektest::readFile;

namespace {

// What follows "<base>-" in the fallback file's name: the UTC stamp YYYY-MM-DD-HHMMSS, six random
// letters, ".log".
const std::regex kFallbackName(R"(\d{4}-\d{2}-\d{2}-\d{6}-[A-Za-z0-9_-]{6}\.log)");

// The log directory lies in the user's state directory: point that at a private directory
// before anything asks for the run paths, and remove it at the end.
class StateHomeEnvironment : public testing::Environment {
public:
    StateHomeEnvironment() : m_temp("velmora-logstate"), m_dir(m_temp.path()) {
        Poco::Environment::set("XDG_STATE_HOME", m_dir);
    }
    void TearDown() override {
        try {
            Poco::File(m_dir).remove(true);
        } catch (const Poco::Exception&) {
        }
    }

private:
    wektest::TempDir m_temp;
    std::string m_dir;
};

testing::Environment* const g_stateHome = testing::AddGlobalTestEnvironment(new StateHomeEnvironment);

class LoggerStartupTest : public wektest::ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        m_savedStderr = ::dup(STDERR_FILENO);
        // The logging settings are static objects, read once per process: each case needs a
        // process of its own, as ctest gives it. Run as one program, only the first case runs.
        static bool s_processUsed = false;
        if (s_processUsed) GTEST_SKIP() << "needs a fresh process (run through ctest)";
        s_processUsed = true;
    }
    void TearDown() override {
        WekLoggerConfig::stop("");
        ::dup2(m_savedStderr, STDERR_FILENO);
        ::close(m_savedStderr);
        for (const std::string& path : m_remove) {
            try {
                Poco::File(path).remove(true);
            } catch (const Poco::Exception&) {
            }
        }
        ConfigTest::TearDown();
    }
    // The rotating file channel of the system's logger (service mode: no console beside it).
    Poco::FileChannel* fileChannel() {
        auto* formatting =
            dynamic_cast<Poco::FormattingChannel*>(Poco::Logger::get("Wek").getChannel().get());
        return formatting ? dynamic_cast<Poco::FileChannel*>(formatting->getChannel().get()) : nullptr;
    }
    int m_savedStderr = -1;
    std::vector<std::string> m_remove;
};

TEST_F(LoggerStartupTest, DefaultsLogToTheLogDirectoryWithRotation) {
    m_layered->setBool("application.runAsDaemon", true);  // no console copy: one file channel
    ASSERT_TRUE(WekLoggerConfig::initInstance("Velmora Client 16.0.0 starting", false, ""));
    const std::string expected = WekBaseRunConfig::logPath() + "velmora-client.log";
    EXPECT_EQ(WekLoggerConfig::s_logFilePath, expected);
    EXPECT_EQ(WekLoggerConfig::s_logDirectory, WekBaseRunConfig::logPath());
    EXPECT_TRUE(WekLoggerConfig::m_logFilesOpened);
    EXPECT_TRUE(WekLoggerConfig::m_applLogFile->keepDefault());
    EXPECT_EQ(WekLoggerConfig::m_applLogFile->defaultValueStr(), "velmora-client.log");

    Poco::FileChannel* file = fileChannel();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getProperty("path"), expected);
    EXPECT_EQ(file->getProperty("rotation"), "24576 K");
    EXPECT_EQ(file->getProperty("purgeCount"), "4");
    EXPECT_EQ(WekLoggerConfig::getLogLevel(), "information");

    wek::WekLogger::information("second line");
    const std::string text = readFile(expected);
    EXPECT_NE(text.find(":II:("), std::string::npos) << text;
    EXPECT_NE(text.find("Velmora Client 16.0.0 starting"), std::string::npos);
    EXPECT_NE(text.find("second line"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);  // created by the usability check, owner only
    // The log directory made for the logs is private as well.
    ASSERT_EQ(::stat(WekBaseRunConfig::logPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LoggerStartupTest, StandardErrorStaysOpenOnTheNullDevice) {
    ASSERT_TRUE(WekLoggerConfig::initInstance("start", false, ""));
    struct stat errStat, nullStat;
    ASSERT_EQ(::fstat(STDERR_FILENO, &errStat), 0);  // descriptor 2 is still taken
    ASSERT_EQ(::stat("/dev/null", &nullStat), 0);
    EXPECT_EQ(errStat.st_rdev, nullStat.st_rdev);
    const int next = ::open("/dev/null", O_RDONLY);
    EXPECT_NE(next, STDERR_FILENO);
    ::close(next);
}

TEST_F(LoggerStartupTest, StandardErrorClosedAtStartIsTakenAlsoForChildProcesses) {
    ::close(STDERR_FILENO);
    ASSERT_TRUE(WekLoggerConfig::initInstance("start", false, ""));
    const int flags = ::fcntl(STDERR_FILENO, F_GETFD);
    ASSERT_NE(flags, -1);
    EXPECT_EQ(flags & FD_CLOEXEC, 0);  // inherited by programs the client starts
}

TEST_F(LoggerStartupTest, FileNamesAbsoluteRelativeAndFromCommandLine) {
    Poco::File(m_dir + "abs").createDirectories();
    addFile("user.xml", "<Server><Log><FileName>" + m_dir + "abs//./client.log</FileName></Log></Server>");
    ASSERT_TRUE(WekLoggerConfig::initInstance("start", false, ""));
    EXPECT_EQ(WekLoggerConfig::s_logFilePath, m_dir + "abs/client.log") << "absolute names are used as given";
    EXPECT_FALSE(WekLoggerConfig::m_applLogFile->keepDefault());
    EXPECT_NE(readFile(m_dir + "abs/client.log").find("start"), std::string::npos);

    WekLoggerConfig::stop("");
    ASSERT_TRUE(WekLoggerConfig::initInstance("start", false, "other.log"));  // the command line wins
    EXPECT_EQ(WekLoggerConfig::s_logFilePath, WekBaseRunConfig::logPath() + "other.log");
    EXPECT_NE(readFile(WekLoggerConfig::s_logFilePath).find("start"), std::string::npos);
    m_remove.push_back(WekLoggerConfig::s_logFilePath);
}

TEST_F(LoggerStartupTest, UnusableFileFallsBackToStampedFileInTemporaryDirectory) {
    // A base name of this test's own, so that runs in the same second do not share a name.
    const wektest::TempDir unique("client");
    const std::string base = unique.name();
    std::ofstream(m_dir + "notadir") << "x";
    addFile("user.xml",
            "<Server><Log><FileName>" + m_dir + "notadir/" + base + ".log</FileName></Log></Server>");
    testing::internal::CaptureStdout();
    const bool opened = WekLoggerConfig::initInstance("start", false, "");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened);
    m_remove.push_back(WekLoggerConfig::s_logFilePath);
    EXPECT_NE(out.find("Can't log to " + m_dir + "notadir/" + base + ".log"), std::string::npos) << out;

    const std::string path = WekLoggerConfig::s_logFilePath;
    const std::string prefix = Poco::Path::temp() + base + "-";
    ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
    // The UTC stamp, then letters nobody can know in advance.
    EXPECT_TRUE(std::regex_match(path.substr(prefix.size()), kFallbackName)) << path;
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(path).find("Logfile is " + path), std::string::npos);
    // The setting keeps the configured file.
    EXPECT_EQ(WekLoggerConfig::m_applLogFile->value(), m_dir + "notadir/" + base + ".log");
}

// The fallback file lies in the shared temporary directory: under the usual umask (022) the file
// a rotation makes there is as private as the first one.
TEST_F(LoggerStartupTest, TheFallbackFileStaysOwnerOnlyAcrossARotation) {
    const wektest::TempDir unique("rotated");
    const std::string base = unique.name();
    std::ofstream(m_dir + "notadir") << "x";
    addFile("user.xml", "<Server><Log><FileName>" + m_dir + "notadir/" + base +
                            ".log</FileName></Log></Server><Client><Log><FileSize>16384</FileSize>"
                            "<FileNumber>1</FileNumber></Log></Client>");
    m_layered->setBool("application.runAsDaemon", true);  // no console copy of the lines below
    const mode_t saved = ::umask(022);
    testing::internal::CaptureStdout();
    const bool opened = WekLoggerConfig::initInstance("start", false, "");
    testing::internal::GetCapturedStdout();
    const std::string path = WekLoggerConfig::s_logFilePath;
    m_remove.push_back(path);
    ASSERT_TRUE(opened);
    const std::string line(8191, 'r');
    constexpr int kLinesPastOneRotation = 16384 / 8 + 8;  // 16384 KB in lines of 8 KB, and more
    for (int i = 0; i < kLinesPastOneRotation; ++i) wek::WekLogger::information(line);
    wek::WekLogger::information("after the rotation");
    ::umask(saved);

    std::vector<std::string> archives;
    const std::string archivePrefix = Poco::Path(path).getFileName() + ".";
    for (Poco::DirectoryIterator it(Poco::Path::temp()), end; it != end; ++it)
        if (it.name().compare(0, archivePrefix.size(), archivePrefix) == 0)
            archives.push_back(it.path().toString());
    m_remove.insert(m_remove.end(), archives.begin(), archives.end());
    ASSERT_EQ(archives.size(), 1u);
    for (const std::string& file : {path, archives.front()}) {
        struct stat st;
        ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    EXPECT_NE(readFile(path).find("after the rotation"), std::string::npos);
}

// A log path in a shared folder where another user has put a file open to everybody: the log
// goes to the fallback file, and the other user's file gets no line and keeps its mode.
TEST_F(LoggerStartupTest, AnotherUsersFileAtTheLogPathGetsNoLine) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
    const wektest::TempDir shared("shared-log");
    ASSERT_EQ(::chmod(shared.directory().c_str(), 01777), 0);
    const std::string planted = shared.file(shared.name() + ".log");
    { std::ofstream(planted) << ""; }
    ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
    const uid_t otherUser = 65534;
    ASSERT_EQ(::chown(planted.c_str(), otherUser, otherUser), 0);

    testing::internal::CaptureStdout();
    const bool opened = WekLoggerConfig::initInstance("start", false, planted);
    const std::string out = testing::internal::GetCapturedStdout();
    m_remove.push_back(WekLoggerConfig::s_logFilePath);
    ASSERT_TRUE(opened);
    EXPECT_NE(out.find("Can't log to " + planted), std::string::npos) << out;
    EXPECT_NE(WekLoggerConfig::s_logFilePath, planted);
    EXPECT_NE(readFile(WekLoggerConfig::s_logFilePath).find("start"), std::string::npos);
    EXPECT_EQ(readFile(planted), "");
    struct stat st;
    ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(st.st_uid, otherUser);
}

// Another local user who makes the coming fallback names in advance in the shared temporary
// directory (one a second) stops nothing: whatever stands at the names of the old form, of the
// next minute, or at names of the new form with guessed letters, the fallback file is a new file
// of the user's own, written through, and nothing planted is touched or followed.
TEST_F(LoggerStartupTest, FallbackNamesTakenInAdvanceNeverStopIt) {
    std::ofstream(m_dir + "notadir") << "x";
    const std::string target = m_dir + "target";
    std::ofstream(target) << "keep";
    const uid_t otherUser = 65534;
    struct Case {
        const char* name;
        bool needsRoot;  // only root hands a file to another user
        // Puts something at `path` in the temporary directory.
        std::function<void(const std::string& path)> plant;
    };
    const Case cases[] = {
        {"a file of the user's own", false, [](const std::string& path) { std::ofstream(path) << "own"; }},
        {"a link to a file of the user's", false,
         [&](const std::string& path) { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path; }},
        {"a link to nowhere", false,
         [&](const std::string& path) {
             ASSERT_EQ(::symlink((m_dir + "nowhere").c_str(), path.c_str()), 0) << path;
         }},
        {"a folder", false,
         [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path; }},
        {"another user's file open to all", true,
         [&](const std::string& path) {
             { std::ofstream(path) << ""; }
             ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
             ASSERT_EQ(::chown(path.c_str(), otherUser, otherUser), 0);
         }},
    };
    // The names of the old form and the guessable ones of the new form, for this second and the
    // next minute: far longer than the start-up takes.
    constexpr int kSecondsAhead = 60;
    const auto plantedNames = [](const std::string& base, const Poco::DateTime& from) {
        std::vector<std::string> names;
        for (int s = 0; s <= kSecondsAhead; ++s) {
            const std::string head =
                Poco::Path::temp() + base + "-" +
                Poco::DateTimeFormatter::format(from + Poco::Timespan(s, 0), "%Y-%m-%d-%H%M%S");
            for (const char* tail : {".log", "-XXXXXX.log", "-AAAAAA.log", "-.log"})
                names.push_back(head + tail);
        }
        return names;
    };
    m_layered->setBool("application.runAsDaemon", true);  // no console copy of the lines
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped case %s: needs root\n", c.name);
            continue;
        }
        WekLoggerConfig::stop("");
        const wektest::TempDir unique("planted");
        const std::string base = unique.name();
        const std::vector<std::string> planted = plantedNames(base, Poco::DateTime());
        for (const std::string& name : planted) {
            c.plant(name);
            m_remove.push_back(name);
        }
        testing::internal::CaptureStdout();
        // A log file that cannot be made (below a file), named on the command line for each case.
        const bool opened = WekLoggerConfig::initInstance("start", false, m_dir + "notadir/" + base + ".log");
        testing::internal::GetCapturedStdout();
        const std::string path = WekLoggerConfig::s_logFilePath;
        m_remove.push_back(path);
        ASSERT_TRUE(opened) << path;
        wek::WekLogger::information("written after the start");

        const std::string prefix = Poco::Path::temp() + base + "-";
        ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
        EXPECT_TRUE(std::regex_match(path.substr(prefix.size()), kFallbackName)) << path;
        EXPECT_EQ(std::find(planted.begin(), planted.end(), path), planted.end()) << path;
        struct stat st;
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_nlink, 1u);
        const std::string text = readFile(path);
        EXPECT_NE(text.find("start"), std::string::npos);
        EXPECT_NE(text.find("Logfile is " + path), std::string::npos);
        EXPECT_NE(text.find("written after the start"), std::string::npos);
        EXPECT_EQ(readFile(target), "keep");
        for (const std::string& name : planted) {
            ASSERT_EQ(::lstat(name.c_str(), &st), 0) << name;
            if (S_ISREG(st.st_mode)) EXPECT_EQ(st.st_size, c.needsRoot ? 0 : 3) << name;
            if (c.needsRoot) EXPECT_EQ(st.st_uid, otherUser) << name;
        }
    }
}

TEST_F(LoggerStartupTest, OutOfRangeSizesFallBackWithBothWarnings) {
    addFile("user.xml", "<Client><Log><FileSize>1000</FileSize><FileNumber>33</FileNumber></Log></Client>");
    WekLoggerConfig::processConfiguration("");
    EXPECT_EQ(WekLoggerConfig::m_maxLogFileSize.get(), 24576);
    EXPECT_EQ(WekLoggerConfig::m_maxLogFileCount.get(), 4);
    const std::vector<std::string> warnings = lines(Poco::Message::PRIO_WARNING);
    EXPECT_THAT(warnings, testing::Contains("FileSize value '1000' is set too low."));
    EXPECT_THAT(warnings,
                testing::Contains(testing::HasSubstr(
                    "Illegal value '1000' for config setting Client.Log.FileSize.  Using default value "
                    "'24576'")));
    EXPECT_THAT(warnings, testing::Contains("FileNumber value '33' is set too high."));
}

TEST_F(LoggerStartupTest, LevelChangesAtRunTimeAndRefusedLevelsChangeNothing) {
    m_layered->setBool("application.runAsDaemon", true);
    addFile("user.xml", "<Server><Log><Level>verbose</Level></Log></Server>");
    ASSERT_TRUE(WekLoggerConfig::initInstance("start", false, ""));
    wek::PocoLogger* logger = wek::WekLogger::m_wekPocoLogger;
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->getLevel(), "verbose");
    logger->verbose("verbose line");
    wek::WekLogger::debug("debug line");

    std::string message;
    bool first = false, second = false;
    EXPECT_TRUE(wek::WekBaseConfig::updateConfigValue("Server.Log.Level", "debug", message, first, second))
        << message;
    EXPECT_EQ(logger->getLevel(), "debug");
    wek::WekLogger::debug("debug after change");

    EXPECT_NO_THROW(WekLoggerConfig::setLogLevel("loud", false));
    EXPECT_NO_THROW(WekLoggerConfig::setLogLevel("Loud", true));
    EXPECT_EQ(WekLoggerConfig::getLogLevel(), "debug");
    EXPECT_EQ(logger->getLevel(), "debug");
    WekLoggerConfig::setLogLevel("warning", true);
    EXPECT_EQ(logger->getLevel(), "warning");

    const std::string text = readFile(WekLoggerConfig::s_logFilePath);
    EXPECT_NE(text.find("verbose line"), std::string::npos);
    EXPECT_EQ(text.find("debug line"), std::string::npos);
    EXPECT_NE(text.find("debug after change"), std::string::npos);
}

TEST_F(LoggerStartupTest, EmptyStartMessageWritesNothing) {
    EXPECT_TRUE(WekLoggerConfig::start(""));
    EXPECT_TRUE(lines().empty());
}

}  // namespace
