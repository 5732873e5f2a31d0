// The connect dialog's history file: which lines are offered, and how a connection is saved.

#include <gtest/gtest.h>

#include <filesystem>

#include <QFile>
#include <QTextStream>

#include "CapturingChannel.h"
#include "ConnectHistory.h"
#include "ScopedVariable.h"
#include "TestTempDir.h"

namespace {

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
    struct Case {
        std::string dataHome;
        std::string base;  // where the file lies below
    };
    const Case cases[] = {
        {"data", home.path() + ".local/share/"},
        {"./data/", home.path() + ".local/share/"},
        {"../" + current.name() + "/data", home.path() + ".local/share/"},
        {home.path() + "xdg", home.path() + "xdg/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataHome);
        const wektest::ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
        const std::string path = historyFilePath().toStdString();
        EXPECT_EQ(path.rfind(c.base, 0), 0u) << path;
        EXPECT_EQ(path.substr(path.size() - std::string("/history").size()), "/history") << path;
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path).parent_path())) << path;
        EXPECT_TRUE(std::filesystem::is_empty(current.directory()));
    }
}

}  // namespace
