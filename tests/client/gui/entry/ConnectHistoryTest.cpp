// The connect dialog's history file: which lines are offered, and how a connection is saved.

#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>

#include "CapturingChannel.h"
#include "ConnectHistory.h"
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

}  // namespace
