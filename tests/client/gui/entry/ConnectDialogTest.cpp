// The connect dialog against local servers: the probe outcomes, Return and Cancel, the initial
// error text and the address box.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "CapturingChannel.h"
#include "ClientSessionState.h"
#include "ConnectDialog.h"
#include "ConnectHistory.h"
#include "Poco/Net/ServerSocket.h"
#include "ProbeTestServer.h"
#include "TestServer.h"
#include "TestTempDir.h"

namespace {

// An address nothing listens on: a port the system gave and took back.
std::string closedAddress() {
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    const int port = socket.address().port();
    socket.close();
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

class ConnectDialogTest : public testing::Test {
protected:
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
    void SetUp() override { setHistoryFilePath(QString::fromStdString(m_dir.file("history"))); }
    void TearDown() override { setHistoryFilePath(QString()); }

    // Types `address` and presses Return in the address box of the shown dialog.
    void enter(ConnectDialog& dialog, const std::string& address) {
        if (!dialog.isVisible()) {
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        }
        dialog.addressBox()->setEditText(QString::fromStdString(address));
        QTest::keyClick(dialog.addressBox()->lineEdit(), Qt::Key_Return);
    }

    wektest::TempDir m_dir{"dialog"};
    wektest::ScopedCaptureLogger m_capture{"trace"};
};

TEST_F(ConnectDialogTest, UnusableAddressesKeepTheDialogWithTheirMessage) {
    wektest::ProbeTestServer other;
    wektest::ProbeReply page;
    page.body = "<html>not the server</html>";
    other.route("/", page);
    const std::string closed = closedAddress();
    const std::string closedWithPassword = "http://user:S3cr3t!@" + closed.substr(7);
    struct Case {
        std::string address;
        std::string message;
    };
    const Case cases[] = {
        {closedWithPassword, "Can't reach Velmora server on address " + closedWithPassword},
        {other.url("/"), "Can't connect to " + other.url("/") + ", because it is not a Velmora server"},
    };
    ConnectDialog dialog(nullptr);
    QSignalSpy accepted(&dialog, SIGNAL(acceptConnect(QUrl&)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        enter(dialog, c.address);
        EXPECT_TRUE(dialog.messageVisible());
        EXPECT_EQ(dialog.messageText().toStdString(), c.message);
        EXPECT_EQ(dialog.getServer().toStdString(), c.address);
        EXPECT_FALSE(dialog.spinnerVisible());
    }
    EXPECT_EQ(accepted.count(), 0);
    // The address as typed shows in the dialog only; the log has it cleaned.
    EXPECT_TRUE(m_capture.channel().contains("Can't reach Velmora server on address "));
    EXPECT_FALSE(m_capture.channel().contains("S3cr3t!"));
}

TEST_F(ConnectDialogTest, ServerAddressBecomesTheSessionServerAndIsAccepted) {
    wektest::TestServerOptions options;
    options.dataDir = VELMORA_TEST_DATA_DIR "/video";
    wektest::TestServer server(options);
    server.start();

    ConnectDialog dialog(nullptr);
    QUrl acceptedUrl;
    int acceptedCount = 0;
    QObject::connect(&dialog, &ConnectDialog::acceptConnect, [&](QUrl& url) {
        acceptedUrl = url;
        ++acceptedCount;
    });
    dialog.showMessage(QStringLiteral("earlier"));
    enter(dialog, "  " + server.pageURL() + "  ");
    EXPECT_EQ(acceptedCount, 1);
    EXPECT_EQ(acceptedUrl.toString().toStdString(), server.pageURL());
    EXPECT_EQ(getSessionServerURL().toString().toStdString(), server.pageURL());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.spinnerVisible());
    EXPECT_FALSE(dialog.messageVisible());
}

TEST_F(ConnectDialogTest, CancelAsksToEnd) {
    ConnectDialog dialog(nullptr);
    QSignalSpy rejected(&dialog, SIGNAL(rejectConnect()));
    dialog.setResult(QDialog::Accepted);
    dialog.handleClickCancel();
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(ConnectDialogTest, InitialErrorShowsInTheFirstDialogOnly) {
    setInitialErrorMessage("URL 'https://nowhere/' can't be reached.");
    ConnectDialog first(nullptr);
    EXPECT_TRUE(first.messageVisible());
    EXPECT_EQ(first.messageText().toStdString(), "URL 'https://nowhere/' can't be reached.");
    ConnectDialog second(nullptr);
    EXPECT_FALSE(second.messageVisible());
}

TEST_F(ConnectDialogTest, AddressBoxStartsWithTheHistoryAndSelectsOrAppends) {
    ASSERT_TRUE(saveHistory(historyFilePath(), QStringLiteral("https://old.example/")));
    ASSERT_TRUE(saveHistory(historyFilePath(), QStringLiteral("https://new.example/")));
    ConnectDialog dialog(nullptr);
    EXPECT_EQ(dialog.entries(), (QStringList{"https://new.example/", "https://old.example/"}));
    dialog.openURL(QUrl());
    dialog.openURL(QUrl());
    EXPECT_EQ(dialog.entries(), (QStringList{"https://new.example/", "https://old.example/", ""}));
    EXPECT_EQ(dialog.getServer(), QString());
    dialog.setServer(QStringLiteral("https://old.example/"));
    EXPECT_EQ(dialog.addressBox()->currentIndex(), 1);

    dialog.setServer(QStringLiteral("https://user:S3cr3t!@third.example/?password=S3cr3t!"));
    dialog.saveHistory();
    EXPECT_EQ(readHistory(historyFilePath()),
              (QStringList{"https://third.example/", "https://new.example/", "https://old.example/"}));
}

}  // namespace
