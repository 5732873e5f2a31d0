// Tests of the logger's channels: the short console form on standard output, the log file in its
// pattern beside the console, and size rotation with a bounded number of archives.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Poco/DirectoryIterator.h"
#include "Poco/Exception.h"
#include "Poco/File.h"
#include "Poco/Logger.h"
#include "Poco/Process.h"
#include "Poco/Thread.h"
#include "PocoLogger.h"
#include "TestTempDir.h"
#include "WekLogger.h"

using wek::WekLogger;

namespace {

// The file pattern the client uses by default.
const char* const DEFAULT_FORMAT = "%Y-%m-%d %H:%M:%S.%i:%q%q:(%I):%t";

// A logger of its own in a fresh directory, installed as the system logger; everything is
// removed again at the end.
class LoggerChannelTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        m_name = "channeltest." + test;
        m_dir = std::string(VELMORA_TEST_BINARY_DIR) + "/logger-" + test + "-" +
                std::to_string(Poco::Process::id()) + "/";
        Poco::File(m_dir).createDirectories();
        m_logger.reset(wek::getPocoLogger(m_name));
        wek::setLogLevel(m_logger.get(), "information");
        WekLogger::m_wekPocoLogger = m_logger.get();
    }

    void TearDown() override {
        WekLogger::m_wekPocoLogger = nullptr;
        m_logger->close();
        Poco::Logger::get(m_name).setChannel(nullptr);
        m_logger.reset();
        Poco::File(m_dir).remove(true);
    }

    std::string path(const std::string& fileName) const { return m_dir + fileName; }

    static std::vector<std::string> readLines(const std::string& file) {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Names in the directory other than `current`.
    std::vector<std::string> archives(const std::string& current) const {
        std::vector<std::string> names;
        for (Poco::DirectoryIterator it(m_dir), end; it != end; ++it)
            if (it.name() != current) names.push_back(it.name());
        return names;
    }

    std::string m_name;
    std::string m_dir;
    std::unique_ptr<wek::PocoLogger> m_logger;
};

TEST_F(LoggerChannelTest, ConsoleAloneWritesShortFormOnStandardOutput) {
    m_logger->setupConsoleLog();
    m_logger->startConsoleLog();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    WekLogger::information("hello");
    WekLogger::warning("careful");
    WekLogger::debug("hidden");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "II: hello\nWW: careful\n");
}

TEST_F(LoggerChannelTest, FileInPatternAndConsoleInShortForm) {
    m_logger->setupConsoleLog();
    m_logger->setLogFile(path("client.log"), "24576", "4", DEFAULT_FORMAT);
    testing::internal::CaptureStdout();
    WekLogger::information("first line");
    long poolThreadId = 0;
    Poco::Thread worker;
    worker.startFunc([&poolThreadId]() {
        poolThreadId = Poco::Thread::current()->id();
        WekLogger::error("from a worker");
    });
    worker.join();
    WekLogger::debug("hidden");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "II: first line\nEE: from a worker\n");

    const std::vector<std::string> lines = readLines(path("client.log"));
    ASSERT_EQ(lines.size(), 2u);
    // The thread id is Poco's: 0 for a thread that Poco did not start.
    const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + R"(:II:\(0\):first line)"))) << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(stamp + ":EE:\\(" + std::to_string(poolThreadId) + "\\):from a worker")))
        << lines[1];
    EXPECT_NE(poolThreadId, 0);
}

TEST_F(LoggerChannelTest, FileAloneWithoutConsoleAndTag) {
    m_logger->setLogTag("[s1]");
    m_logger->setLogFile(path("plain.log"), "24576", "4", "%q%q %t");
    testing::internal::CaptureStdout();
    WekLogger::notice("n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readLines(path("plain.log")), std::vector<std::string>{"NN [s1] n"});
}

TEST_F(LoggerChannelTest, RotatesBySizeAndKeepsConfiguredArchiveCount) {
    const std::size_t keep = 2;
    m_logger->setLogFile(path("rot.log"), "1", std::to_string(keep), "%t");
    const std::string filler(99, 'x');                             // 100 bytes a line with its line break
    for (int i = 0; i < 100; ++i) WekLogger::information(filler);  // about 10 rotations at 1 KB
    WekLogger::information("last");

    const std::vector<std::string> archived = archives("rot.log");
    EXPECT_EQ(archived.size(), keep);
    for (const std::string& name : archived) {
        // The archive keeps the name with a timestamp appended (and a number when two share it).
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(rot\.log\.\d{17}(\.\d+)?)"))) << name;
        EXPECT_GE(Poco::File(path(name)).getSize(), 1024u) << name;
    }
    const std::vector<std::string> current = readLines(path("rot.log"));
    ASSERT_FALSE(current.empty());
    EXPECT_EQ(current.back(), "last");
    EXPECT_LE(Poco::File(path("rot.log")).getSize(), 2048u);
}

TEST_F(LoggerChannelTest, RefusedRotationTextThrows) {
    EXPECT_THROW(m_logger->setLogFile(path("bad.log"), "lots", "4", DEFAULT_FORMAT), Poco::Exception);
    EXPECT_THROW(m_logger->setLogFile(path("bad.log"), "1 G", "4", DEFAULT_FORMAT), Poco::Exception);
}

// Under the usual umask (022, which would give 0644) the log file and every file a rotation
// makes stay readable and writable by their owner alone: the archives and the current file.
TEST_F(LoggerChannelTest, EveryLogFileAndRotationIsOwnerOnlyUnderUmask022) {
    const mode_t saved = ::umask(022);
    m_logger->setLogFile(path("private.log"), "1", "3", "%t");
    const std::string filler(99, 'x');
    for (int i = 0; i < 35; ++i) WekLogger::information(filler);  // three rotations at 1 KB
    WekLogger::information("last");
    ::umask(saved);

    const std::vector<std::string> archived = archives("private.log");
    EXPECT_EQ(archived.size(), 3u);
    std::vector<std::string> files = archived;
    files.push_back("private.log");
    for (const std::string& name : files) {
        struct stat status;
        ASSERT_EQ(::lstat(path(name).c_str(), &status), 0) << name;
        EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
        EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
    }
    EXPECT_EQ(readLines(path("private.log")).back(), "last");
}

// A file that is there already is written only when it is the user's own regular file with a
// single name, and is then made owner-only. Whatever else stands at the path of a shared folder
// (another user's file open to all, a link, a second name of one of the user's files) keeps its
// contents, owner and mode, and the line is refused.
TEST_F(LoggerChannelTest, AnExistingFileIsWrittenOnlyWhenItIsTheUsersOwn) {
    const wektest::TempDir shared("shared-log");
    ASSERT_EQ(::chmod(shared.directory().c_str(), 01777), 0);
    const uid_t otherUser = 65534;
    struct Case {
        const char* name;
        bool needsRoot;  // only root hands a file to another user
        // Makes what stands at the path; answers the file whose contents must tell.
        std::function<std::string(const std::string& path)> plant;
        bool written;
    };
    auto makeFile = [](const std::string& file, mode_t mode) {
        { std::ofstream(file) << "before\n"; }
        EXPECT_EQ(::chmod(file.c_str(), mode), 0);
        return file;
    };
    const Case cases[] = {
        {"own.log", false, [&](const std::string& path) { return makeFile(path, 0640); }, true},
        {"other.log", true,
         [&](const std::string& path) {
             makeFile(path, 0666);
             EXPECT_EQ(::chown(path.c_str(), otherUser, otherUser), 0);
             return path;
         },
         false},
        {"link.log", false,
         [&](const std::string& path) {
             const std::string target = makeFile(path + ".target", 0640);
             EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0);
             return target;
         },
         false},
        {"second-name.log", false,
         [&](const std::string& path) {
             const std::string target = makeFile(path + ".target", 0640);
             EXPECT_EQ(::link(target.c_str(), path.c_str()), 0);
             return target;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped case %s: needs root\n", c.name);
            continue;
        }
        const std::string path = shared.file(c.name);
        const std::string file = c.plant(path);
        struct stat before;
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        m_logger->setLogFile(path, "24576", "4", "%t");
        if (c.written) {
            EXPECT_NO_THROW(WekLogger::information("after"));
            EXPECT_EQ(readLines(file), (std::vector<std::string>{"before", "after"}));
        } else {
            EXPECT_THROW(WekLogger::information("after"), Poco::OpenFileException);
            EXPECT_EQ(readLines(file), std::vector<std::string>{"before"});
        }
        struct stat after;
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.written ? 0600u : before.st_mode & 07777);
        EXPECT_EQ(after.st_uid, before.st_uid);
    }
}

// In a shared folder (the fallback log's), names beside the log that another user made, newer or
// older than every archive, neither push the user's archives out nor keep old ones from going:
// the archives kept are the configured count of the user's own, and the planted files stay (a
// purge by name alone counted them, and, run by root as here, even removed them).
TEST_F(LoggerChannelTest, AnotherUsersFilesBesideTheLogCountForNothingInThePurge) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
    const uid_t otherUser = 65534;
    const wektest::TempDir shared("shared-log");
    ASSERT_EQ(::chmod(shared.directory().c_str(), 01777), 0);
    constexpr std::size_t kKeep = 2;
    constexpr int kPlanted = 4;
    struct Case {
        const char* name;    // of the log file
        time_t plantedTime;  // the planted files' modification time
    };
    const time_t now = ::time(nullptr);
    const Case cases[] = {{"planted-newer.log", now + 3600}, {"planted-older.log", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = shared.file(c.name);
        std::vector<std::string> planted;
        for (int i = 0; i < kPlanted; ++i) {
            planted.push_back(log + ".planted" + std::to_string(i));
            { std::ofstream(planted.back()) << "theirs\n"; }
            ASSERT_EQ(::chown(planted.back().c_str(), otherUser, otherUser), 0);
            const struct timeval times[2] = {{c.plantedTime, 0}, {c.plantedTime, 0}};
            ASSERT_EQ(::utimes(planted.back().c_str(), times), 0);
        }
        m_logger->setLogFile(log, "1", std::to_string(kKeep), "%t");
        const std::string filler(99, 'x');
        for (int i = 0; i < 60; ++i) WekLogger::information(filler);  // about 5 rotations at 1 KB
        m_logger->close();

        std::size_t own = 0;
        const std::string prefix = log.substr(shared.path().size()) + ".";
        for (Poco::DirectoryIterator it(shared.directory()), end; it != end; ++it) {
            struct stat status;
            if (it.name().compare(0, prefix.size(), prefix) != 0) continue;
            ASSERT_EQ(::lstat(it.path().toString().c_str(), &status), 0);
            if (status.st_uid == ::geteuid()) ++own;
        }
        EXPECT_EQ(own, kKeep);
        for (const std::string& file : planted)
            EXPECT_EQ(readLines(file), std::vector<std::string>{"theirs"}) << file;
    }
}

// A file the caller made itself is written through the descriptor handed over, never found again
// by its name: after the name has gone to another file the lines still reach the file made. A
// descriptor of anything but the user's own file with one name is refused and closed.
TEST_F(LoggerChannelTest, AnAdoptedFileIsWrittenThroughItsDescriptor) {
    const std::string made = path("made.log");
    const int fd = ::open(made.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    m_logger->setLogFile(made, "24576", "4", "%t", fd);
    WekLogger::information("first");
    // The name now leads to another file of the user's own.
    ASSERT_EQ(::rename(made.c_str(), path("moved.log").c_str()), 0);
    { std::ofstream(made) << "other\n"; }
    WekLogger::information("second");
    EXPECT_EQ(readLines(path("moved.log")), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(readLines(made), std::vector<std::string>{"other"});

    const std::string target = path("target.log");
    { std::ofstream(target) << "before\n"; }
    ASSERT_EQ(::link(target.c_str(), path("second-name.log").c_str()), 0);
    const int secondName = ::open(path("second-name.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(secondName, 0);
    EXPECT_THROW(m_logger->setLogFile(path("second-name.log"), "24576", "4", "%t", secondName),
                 Poco::OpenFileException);
    EXPECT_EQ(::fcntl(secondName, F_GETFD), -1);  // closed by the refusal
    EXPECT_EQ(readLines(target), std::vector<std::string>{"before"});
}

}  // namespace
