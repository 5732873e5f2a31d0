// The connect view with its connect dialog (nothing configured) and the real engine: a failed
// load and a page without the server's marker bring the dialog back with their messages; a server
// page closes it and saves the address; Cancel ends the program's event loop with 0.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdlib>

#include "CapturingChannel.h"
#include "ClientSessionState.h"
#include "ClientWebViewConnect.h"
#include "ConnectDialog.h"
#include "ConnectHistory.h"
#include "NativeClient.h"
#include "Poco/Net/ServerSocket.h"
#include "ProbeTestServer.h"
#include "SessionValues.h"
#include "TestServer.h"
#include "TestTempDir.h"
#include "WebViewTestSupport.h"

namespace {

using wektest::waitFor;

const char* const kFailedLoad = "Can't connect.  Verify the server is reachable at this address.";
const char* const kNoMarker =
    "Can't connect.  Verify the host at the given address is running the server-side software.";

class ConnectViewDialogTest : public testing::Test {
protected:
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
    void SetUp() override { setHistoryFilePath(QString::fromStdString(m_dir.file("history"))); }
    void TearDown() override {
        m_view.reset();
        setHistoryFilePath(QString());
        wek::SessionValues::reset();
        wek::NativeClient::destroyInstance();
    }
    ClientWebViewConnect& view() {
        if (!m_view) m_view.reset(new ClientWebViewConnect(nullptr, nullptr, 3));
        return *m_view;
    }
    ConnectDialog& dialog() { return *view().m_connectDialog; }
    // As the dialog does after its probes: the address becomes the session server and is loaded.
    void accept(const std::string& address) {
        QString error;
        ASSERT_TRUE(setCurrentServerURL(QString::fromStdString(address), error)) << error.toStdString();
        QUrl url = getSessionServerURL();
        view().accepted(url);
    }

    wektest::TempDir m_dir{"connect"};
    wektest::ScopedCaptureLogger m_capture{"trace"};
    std::unique_ptr<ClientWebViewConnect> m_view;
};

TEST_F(ConnectViewDialogTest, UnusablePagesBringTheDialogBackWithTheirMessage) {
    ASSERT_NE(view().m_connectDialog, nullptr);
    EXPECT_EQ(dialog().messageText(), QString());
    EXPECT_EQ(QString::fromLatin1(kNoMarker).size(), 89);

    std::string closed;
    {
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        closed = "http://127.0.0.1:" + std::to_string(socket.address().port()) + "/";
    }
    accept(closed);
    ASSERT_TRUE(waitFor([&] { return dialog().messageText() == QLatin1String(kFailedLoad); }));
    ASSERT_TRUE(waitFor([&] { return dialog().isVisible(); }));
    EXPECT_EQ(dialog().getServer().toStdString(), closed);
    EXPECT_FALSE(dialog().spinnerVisible());

    wektest::ProbeTestServer other;
    wektest::ProbeReply page;
    page.body = "<html><body>not the server</body></html>";
    other.route("/", page);
    dialog().setServer(QString::fromStdString(other.url("/")));
    accept(other.url("/"));
    ASSERT_TRUE(waitFor([&] { return dialog().messageText() == QLatin1String(kNoMarker); }));
    EXPECT_TRUE(dialog().isVisible());
    EXPECT_EQ(dialog().getServer().toStdString(), other.url("/"));
    EXPECT_TRUE(getSessionServerURL().isEmpty());
}

TEST_F(ConnectViewDialogTest, ServerPageClosesTheDialogAndSavesTheAddress) {
    wektest::TestServerOptions options;
    options.dataDir = VELMORA_TEST_DATA_DIR "/video";
    wektest::TestServer server(options);
    server.start();
    const std::string address = server.pageURL() + "?user=u";
    dialog().openURL(QUrl(QString::fromStdString(address)));
    ASSERT_TRUE(waitFor([&] { return dialog().isVisible(); }));
    accept(server.pageURL());
    ASSERT_TRUE(waitFor([&] { return !dialog().isVisible(); }));
    EXPECT_EQ(readHistory(historyFilePath()), QStringList{QString::fromStdString(server.pageURL())});
    EXPECT_EQ(view().serverPageUrl().toString().toStdString(), server.pageURL());
}

TEST_F(ConnectViewDialogTest, CancelEndsTheEventLoopWithZero) {
    // Ending the event loop ends every loop of the process: the program runs in a process of its
    // own, started afresh (a fork would lose the engine's threads).
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            dialog().openURL(QUrl());
            QPushButton* cancel = nullptr;
            for (QPushButton* button : dialog().findChildren<QPushButton*>())
                if (button->text() == QLatin1String("Cancel")) cancel = button;
            QTimer press;
            QObject::connect(&press, &QTimer::timeout, [&] {
                if (cancel && dialog().isVisible()) {
                    press.stop();
                    cancel->click();
                }
            });
            press.start(20);
            // A Cancel that does not end the loop fails instead of hanging.
            QTimer::singleShot(wektest::kWaitMs, [] { QCoreApplication::exit(2); });
            const int result = QApplication::exec();
            const bool ended =
                m_capture.channel().contains("WebViewCnct_3: User requested exit") && !view().isVisible();
            // The view and its dialog go as the program's end deletes them.
            m_view.reset();
            std::_Exit(result == 0 && ended ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
