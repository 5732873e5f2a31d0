// The connect view with its connect dialog (nothing configured) and the real engine: a failed
// load and a page without the server's marker bring the dialog back with their messages; a server
// page closes it and saves the address; the stored user name and password reach only a sign-in
// page of the address the files name, whatever the user types or picks from the history; Cancel
// ends the program's event loop with 0.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdlib>

#include "CapturingChannel.h"
#include "ClientConfigKeys.h"
#include "ClientSessionState.h"
#include "ClientWebViewConnect.h"
#include "ConnectDialog.h"
#include "ConfiguredCredentials.h"
#include "ConnectHistory.h"
#include "NativeClient.h"
#include "NativeClientServerProxy.h"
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
        wek::g_configuredCredentials = wek::ConfiguredCredentials();
        wek::s_username.set("");
        wek::s_password.set("");
        wek::g_firstStart = true;
        setHistoryFilePath(QString());
        wek::SessionValues::reset();
        wek::NativeClient::destroyInstance();
    }
    ClientWebViewConnect& view() {
        if (!m_view) m_view.reset(new ClientWebViewConnect(nullptr, nullptr, 3));
        return *m_view;
    }
    ConnectDialog& dialog() { return *view().m_connectDialog; }
    // The connect view's and the dialog's lines, for a failure message.
    std::string shownLog() {
        std::string text;
        for (const wektest::CapturingChannel::Line& line : m_capture.channel().lines())
            text += line.text + "\n";
        return text;
    }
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

TEST_F(ConnectViewDialogTest, StoredCredentialsReachOnlyTheServerTheFilesName) {
    const std::string password = "pw-Alice-5";
    // The server the files name, and another one the user may type or pick: each records what a
    // submitted sign-in form carries.
    wektest::TestServerOptions options;
    options.dataDir = VELMORA_TEST_DATA_DIR "/video";
    wektest::TestServer own(options);
    own.start();
    wektest::TestServer other(options);
    other.start();
    std::string down;
    {
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        down = "http://127.0.0.1:" + std::to_string(socket.address().port()) + "/";
    }
    enum class Pick { Typed, FromHistory };
    struct Case {
        const char* name;
        std::string configured;  // the files' server address: "" for none
        wektest::TestServer* target;
        Pick pick;
    };
    const Case cases[] = {
        {"the files' server is down, another one typed", down, &other, Pick::Typed},
        {"the files' server is down, another one from the history", down, &other, Pick::FromHistory},
        {"no server in the files, one typed", "", &own, Pick::Typed},
        {"no server in the files, one from the history", "", &own, Pick::FromHistory},
        // Down at start and up now: the user's own server, reached through the dialog.
        {"the files' server typed", own.pageURL(), &own, Pick::Typed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As the start-up leaves a run whose configured address could not be used: the files'
        // credentials, the address they name, no configured server, the connect dialog.
        wek::g_configuredCredentials.serverAddress = c.configured;
        wek::g_configuredCredentials.user = "alice";
        wek::s_username.set("alice");
        wek::s_password.set(password);
        wek::g_firstStart = true;
        resetCurrentSession();
        m_capture.channel().clear();
        const std::string address = c.target->pageURL() + "signin.html";
        if (c.pick == Pick::FromHistory) {
            QFile::remove(historyFilePath());
            ASSERT_TRUE(saveHistory(historyFilePath(), QString::fromStdString(address)));
        }
        dialog().openURL(QUrl());
        ASSERT_TRUE(waitFor([&] { return dialog().isVisible(); }));
        if (c.pick == Pick::FromHistory) {
            const int entry = dialog().addressBox()->findText(QString::fromStdString(address));
            ASSERT_GE(entry, 0);
            dialog().addressBox()->setCurrentIndex(entry);
        } else {
            dialog().addressBox()->setEditText(QString::fromStdString(address));
        }
        QPushButton* connect = nullptr;
        for (QPushButton* button : dialog().findChildren<QPushButton*>())
            if (button->text() == QLatin1String("Connect")) connect = button;
        ASSERT_NE(connect, nullptr);
        connect->click();
        const bool filled = c.target == &own && !c.configured.empty();
        if (filled) {
            // The page loads while the event loop runs: the wait keeps it running.
            std::vector<wektest::ServerEvent> posts;
            ASSERT_TRUE(waitFor([&] {
                posts.clear();
                for (const wektest::ServerEvent& e : c.target->events().of("request"))
                    if (e.get("method") == "POST") posts.push_back(e);
                return !posts.empty();
            })) << shownLog();
            EXPECT_EQ(posts.front().get("username"), "alice");
            EXPECT_EQ(posts.front().get("password"), password);
        } else {
            // The page's text comes back after the form was filled (or left alone).
            ASSERT_TRUE(waitFor([&] {
                return m_capture.channel().contains(": Loaded signin page") &&
                       m_capture.channel().contains("<< handleHTML()");
            }));
            // Credentials the files hold for another server are held back.
            if (!c.configured.empty())
                EXPECT_TRUE(m_capture.channel().contains(": the credentials were given for another server"));
            EXPECT_FALSE(m_capture.channel().contains(": Setting user"));
            // What the page's own script could read.
            for (const char* input : {"inputUsername", "inputPassword"}) {
                EXPECT_EQ(wektest::evaluate(view().page(),
                                            QStringLiteral("document.getElementById('%1').value").arg(input))
                              .toString(),
                          QString())
                    << input;
            }
            for (const wektest::ServerEvent& e : c.target->events().of("request"))
                EXPECT_NE(e.get("method"), "POST");
        }
        EXPECT_FALSE(m_capture.channel().contains(password));
        m_view.reset();
    }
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
