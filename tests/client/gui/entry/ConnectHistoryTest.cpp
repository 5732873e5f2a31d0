// The connect dialog's history file: which lines are offered, how a connection is saved, and that
// the file and its directory are the user's alone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

#include "CapturingChannel.h"
#include "ConnectHistory.h"
#include "ScopedVariable.h"
#include "TestTempDir.h"

namespace {

// The permission bits of what stands at `path` (a link's own, not followed); -1 when nothing does.
int modeOf(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return -1;
    return static_cast<int>(status.st_mode & 07777);
}

class ConnectHistoryTest : public testing::Test {
protected:
    void write(const QString& text) {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    QString read() {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(file.readAll());
    }

    wektest::TempDir m_dir{"history"};
    QString m_path = QString::fromStdString(m_dir.file("history"));
    wektest::ScopedCaptureLogger m_capture{"trace"};
};

TEST_F(ConnectHistoryTest, OffersHttpAndHttpsLinesOnceAsRead) {
    write(
        QStringLiteral("https://a.example/\n"
                       "host.example/app\n"
                       "ftp://files.example/\n"
                       "\n"
                       "https://a.example/\n"
                       "http://b.example:8080/x\n"
                       "http://user:S3cr3t!@c.example/\n"));
    const QStringList lines = readHistory(m_path);
    EXPECT_EQ(lines, (QStringList{"https://a.example/", "host.example/app", "http://b.example:8080/x",
                                  "http://user:S3cr3t!@c.example/"}));
    // Past addresses reach the log cleaned.
    EXPECT_TRUE(m_capture.channel().contains("Found past URL: "));
    EXPECT_FALSE(m_capture.channel().contains("S3cr3t!"));
    EXPECT_TRUE(readHistory(QString::fromStdString(m_dir.file("missing"))).isEmpty());
}

TEST_F(ConnectHistoryTest, SavedEntriesDropQueryAndUserInformation) {
    struct Case {
        const char* address;
        const char* stored;
    };
    const Case cases[] = {
        {"https://host.example/app/?user=u&password=p", "https://host.example/app/"},
        {"https://host.example/guest-signin.html", "https://host.example/signin.html"},
        {"https://user:S3cr3t!@host.example:8443/", "https://host.example:8443/"},
        {"http://host.example:8080/", "http://host.example:8080/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(historyEntry(QString::fromUtf8(c.address)).toStdString(), c.stored);
    }
}

TEST_F(ConnectHistoryTest, SaveMovesToTopKeepsSixAndDropsBlankLines) {
    write(QStringLiteral(
        "https://h1/\n\n  https://h2/  \nhttps://h3/\nhttps://h4/\nhttps://h5/\nhttps://h6/\n"));
    ASSERT_TRUE(saveHistory(m_path, QStringLiteral("https://h7/")));
    // The oldest goes; a line with surrounding blanks is written back unchanged.
    EXPECT_EQ(
        read(),
        QStringLiteral("https://h7/\nhttps://h1/\n  https://h2/  \nhttps://h3/\nhttps://h4/\nhttps://h5/\n"));

    ASSERT_TRUE(saveHistory(m_path, QStringLiteral("https://h3/?user=x")));
    EXPECT_EQ(
        read(),
        QStringLiteral("https://h3/\nhttps://h7/\nhttps://h1/\n  https://h2/  \nhttps://h4/\nhttps://h5/\n"));

    QFile::remove(m_path);
    ASSERT_TRUE(saveHistory(m_path, QStringLiteral("https://new/")));
    EXPECT_EQ(read(), QStringLiteral("https://new/\n"));
}

// Whatever the umask, the file is its owner's alone; a looser one is tightened when it is read or
// saved. A link in its place is never followed: what it names is neither read nor written.
TEST_F(ConnectHistoryTest, FileIsTheOwnersAloneAndNeverALink) {
    const std::string path = m_path.toStdString();
    struct Case {
        const char* name;
        bool link;  // the history path is a link to a file elsewhere
        bool save;  // saved, else read
    };
    const Case cases[] = {
        {"read", false, false},
        {"saved", false, true},
        {"read through a link", true, false},
        {"saved through a link", true, true},
    };
    const std::string elsewhere = m_dir.file("elsewhere");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        std::ofstream(c.link ? elsewhere : path) << "https://before.example/\n";
        ASSERT_EQ(::chmod((c.link ? elsewhere : path).c_str(), 0644), 0);
        if (c.link) std::filesystem::create_symlink(elsewhere, path);
        if (c.save) {
            EXPECT_EQ(saveHistory(m_path, QStringLiteral("https://after.example/")), !c.link);
        } else {
            EXPECT_EQ(readHistory(m_path).size(), c.link ? 0 : 1);
        }
        if (c.link) {
            EXPECT_TRUE(std::filesystem::is_symlink(path));
            EXPECT_EQ(modeOf(elsewhere), 0644);
            std::ifstream in(elsewhere);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "https://before.example/\n");
        } else {
            EXPECT_EQ(modeOf(path), 0600);
        }
    }
    // A new file, under the usual umask.
    std::filesystem::remove(path);
    const mode_t saved = ::umask(022);
    EXPECT_TRUE(saveHistory(m_path, QStringLiteral("https://new.example/")));
    ::umask(saved);
    EXPECT_EQ(modeOf(path), 0600);
}

// A data directory named by a relative XDG_DATA_HOME is not one: the history lies below the home
// directory and nothing is made below the current directory (the program's own folder, once the
// start-up has changed into it). An absolute one is used.
TEST(HistoryFilePathTest, RelativeDataHomeIsIgnored) {
    const wektest::TempDir home("history-home");
    const wektest::TempDir current("history-current");
    const wektest::ScopedVariable homeVariable("HOME", home.directory());
    // The test's own current directory, and the earlier one back at the end.
    struct CurrentDirectory {
        explicit CurrentDirectory(const std::string& path) : saved(std::filesystem::current_path()) {
            std::filesystem::current_path(path);
        }
        ~CurrentDirectory() { std::filesystem::current_path(saved); }
        std::filesystem::path saved;
    } inCurrent(current.directory());
    // What stands where the application's directory goes, before the path is asked for.
    enum class Before { Nothing, Loose, Link };
    struct Case {
        std::string dataHome;
        std::string base;  // where the file lies below; "": no history
        Before before;
    };
    const Case cases[] = {
        {"data", home.path() + ".local/share/", Before::Nothing},
        {"./data/", home.path() + ".local/share/", Before::Nothing},
        {"../" + current.name() + "/data", home.path() + ".local/share/", Before::Nothing},
        {home.path() + "xdg", home.path() + "xdg/", Before::Nothing},
        // The user's own directory and file of an earlier version, readable by everybody.
        {home.path() + "loose", home.path() + "loose/", Before::Loose},
        // A link in the directory's place (to a directory of someone's choosing).
        {home.path() + "linked", "", Before::Link},
    };
    const std::string target = home.file("target");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataHome);
        const wektest::ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
        // Where an absolute data home puts the application's directory.
        const std::string directory =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
        if (c.before != Before::Nothing) {
            std::filesystem::create_directories(std::filesystem::path(directory).parent_path());
            std::filesystem::create_directories(target);
            ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
        }
        if (c.before == Before::Loose) {
            std::filesystem::create_directories(directory);
            ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
            std::ofstream(directory + "/history") << "https://before.example/\n";
            ASSERT_EQ(::chmod((directory + "/history").c_str(), 0644), 0);
        }
        if (c.before == Before::Link) std::filesystem::create_directory_symlink(target, directory);
        const std::string path = historyFilePath().toStdString();
        EXPECT_TRUE(std::filesystem::is_empty(current.directory()));
        if (c.base.empty()) {
            EXPECT_EQ(path, "");
            EXPECT_EQ(modeOf(target), 0755);
            continue;
        }
        EXPECT_EQ(path.rfind(c.base, 0), 0u) << path;
        EXPECT_EQ(path.substr(path.size() - std::string("/history").size()), "/history") << path;
        const std::string made = std::filesystem::path(path).parent_path().string();
        EXPECT_TRUE(std::filesystem::is_directory(made)) << path;
        EXPECT_EQ(modeOf(made), 0700);
        // The dialog reads the file when it is built: from then on it is the owner's alone.
        EXPECT_EQ(readHistory(QString::fromStdString(path)).size(), c.before == Before::Loose ? 1 : 0);
        if (c.before == Before::Loose) EXPECT_EQ(modeOf(path), 0600);
    }
}

}  // namespace
