// The connect view with the real engine against the test server: the bridge nonce and the CSRF
// token after every load (and the nonce only for the session server's pages), the server page's
// recognition, the server sign-in form on the first and a later start, deleting the view while
// the page's text is still on its way, and links of the server's page that the page policy refuses
// in the main window.

#include <gtest/gtest.h>

#include <csignal>

#include "CapturingChannel.h"
#include "ClientGLWidget.h"
#include "ClientSessionState.h"
#include "ClientWebViewConnect.h"
#include "ClientWebViewFactory.h"
#include "NativeClient.h"
#include "NativeClientServerProxy.h"
#include "ProbeTestServer.h"
#include "ServerPageIdentity.h"
#include "SessionValues.h"
#include "TestServer.h"
#include "WebViewTestSupport.h"

namespace {

using wektest::evaluate;
using wektest::waitFor;

class ClientWebViewConnectTest : public testing::Test {
protected:
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override {
        wektest::TestServerOptions options;
        options.dataDir = VELMORA_TEST_DATA_DIR "/video";
        m_server.reset(new wektest::TestServer(options));
        m_server->start();
        std::string error;
        ASSERT_TRUE(setConfiguredServerURL(m_server->pageURL(), error)) << error;
    }
    void TearDown() override {
        m_view.reset();
        ClientCanvasViewFactory::setCurrent(nullptr);
        wek::g_firstStart = true;
        wek::SessionValues::reset();
        wek::NativeClient::destroyInstance();
    }

    // The connect view, loading the configured server at once.
    ClientWebViewConnect& view() {
        if (!m_view) m_view.reset(new ClientWebViewConnect(nullptr, nullptr, 7));
        return *m_view;
    }
    QString script(const QString& text) { return evaluate(view().page(), text).toString(); }
    std::string pageNonce() {
        return evaluate(view().page(),
                        QStringLiteral("typeof gJSBridgeNonce === 'undefined' ? '' : gJSBridgeNonce"))
            .toString()
            .toStdString();
    }
    int posts() {
        int count = 0;
        for (const wektest::ServerEvent& e : m_server->events().of("request"))
            if (e.get("method") == "POST" && e.get("target").find("signin.html") != std::string::npos)
                ++count;
        return count;
    }
    QUrl serverPage(const std::string& path) {
        return QUrl(QString::fromStdString(m_server->pageURL() + path));
    }

    wektest::ScopedCaptureLogger m_capture{"trace"};
    std::unique_ptr<wektest::TestServer> m_server;
    std::unique_ptr<ClientWebViewConnect> m_view;
};

TEST_F(ClientWebViewConnectTest, EveryServerLoadGetsTheCurrentNonceAndToken) {
    view();
    ASSERT_TRUE(
        waitFor([&] { return !pageNonce().empty() && pageNonce() == wek::NativeClient::getCurrentNonce(); }));
    ASSERT_TRUE(waitFor([&] { return wek::NativeClient::getCsrfToken() == m_server->csrfToken(); }));
    ASSERT_TRUE(
        waitFor([&] { return m_capture.channel().contains("WebViewCnct_7: Compatible server found"); }));
    EXPECT_EQ(view().serverPageUrl().toString().toStdString(), m_server->pageURL());
    const std::string first = pageNonce();

    ASSERT_TRUE(wektest::loadAndWait(view(), serverPage("velmora.html")));
    ASSERT_TRUE(waitFor([&] { return !pageNonce().empty() && pageNonce() != first; }));
    EXPECT_EQ(pageNonce(), wek::NativeClient::getCurrentNonce());
    // The nonce never reaches the log from the shell (the page's own console lines may show the
    // address of its bridge socket).
    for (const wektest::CapturingChannel::Line& line : m_capture.channel().lines())
        if (line.text.find(pageNonce()) != std::string::npos)
            EXPECT_NE(line.text.find(":JS:"), std::string::npos) << line.text;
}

TEST_F(ClientWebViewConnectTest, AnotherOriginGetsNoNonceAndAPageWithoutTokenEmptiesIt) {
    // A server page of the same host on another port: another origin.
    wektest::ProbeTestServer other;
    wektest::ProbeReply page;
    page.body =
        std::string("<html><head>") + wek::kServerPageIdentityMarker + "</head><body>other</body></html>";
    other.route("/", page);
    view();
    ASSERT_TRUE(waitFor([&] { return wek::NativeClient::getCsrfToken() == m_server->csrfToken(); }));
    const std::string nonce = wek::NativeClient::getCurrentNonce();

    ASSERT_TRUE(wektest::loadAndWait(view(), QUrl(QString::fromStdString(other.url("/")))));
    ASSERT_TRUE(waitFor([&] { return wek::NativeClient::getCsrfToken().empty(); }));
    EXPECT_EQ(pageNonce(), "");
    EXPECT_EQ(wek::NativeClient::getCurrentNonce(), nonce);
}

TEST_F(ClientWebViewConnectTest, SignInIsSubmittedOnTheFirstStartOnly) {
    setCurrentUsername("user-1");
    setCurrentPassword("pw-Secret-9");
    view();
    ASSERT_TRUE(waitFor([&] { return !pageNonce().empty(); }));

    // First start: filled and submitted once; the server sees both values.
    ASSERT_TRUE(wektest::loadAndWait(view(), serverPage("signin.html")));
    ASSERT_TRUE(waitFor([&] { return posts() == 1; }));
    for (const wektest::ServerEvent& e : m_server->events().of("request")) {
        if (e.get("method") != "POST") continue;
        EXPECT_EQ(e.get("username"), "user-1");
        EXPECT_EQ(e.get("password"), "pw-Secret-9");
    }
    ASSERT_TRUE(waitFor([&] { return view().pageUrl().path().endsWith(QLatin1String("velmora.html")); }));

    // After the first proxy started: filled, not submitted.
    wek::g_firstStart = false;
    ASSERT_TRUE(wektest::loadAndWait(view(), serverPage("signin.html")));
    ASSERT_TRUE(waitFor([&] {
        return script(QStringLiteral("document.getElementById('inputPassword').value")) ==
               QLatin1String("pw-Secret-9");
    }));
    EXPECT_EQ(script(QStringLiteral("document.getElementById('inputUsername').value")),
              QStringLiteral("user-1"));
    EXPECT_EQ(posts(), 1);

    // A user name alone: filled, the focus on the password, nothing submitted.
    setCurrentPassword("");
    wek::g_firstStart = true;
    ASSERT_TRUE(wektest::loadAndWait(view(), serverPage("signin.html")));
    ASSERT_TRUE(waitFor([&] {
        return script(QStringLiteral("document.activeElement ? document.activeElement.id : ''")) ==
               QLatin1String("inputPassword");
    }));
    EXPECT_EQ(script(QStringLiteral("document.getElementById('inputUsername').value")),
              QStringLiteral("user-1"));
    EXPECT_EQ(posts(), 1);
    EXPECT_FALSE(m_capture.channel().contains("pw-Secret-9"));
}

TEST_F(ClientWebViewConnectTest, StoredCredentialsReachNoOtherServer) {
    // Another server on the same host, on another port: the page policy lets the view go there
    // (as a link or a redirect of the configured server would), but the sign-in form stays empty.
    wektest::TestServerOptions options;
    options.dataDir = VELMORA_TEST_DATA_DIR "/video";
    wektest::TestServer other(options);
    other.start();
    setCurrentUsername("user-1");
    setCurrentPassword("pw-Secret-9");
    view();
    ASSERT_TRUE(waitFor([&] { return !pageNonce().empty(); }));

    ASSERT_TRUE(wektest::loadAndWait(view(), QUrl(QString::fromStdString(other.pageURL() + "signin.html"))));
    ASSERT_TRUE(waitFor(
        [&] { return m_capture.channel().contains(": the credentials were given for another server"); }));
    EXPECT_EQ(script(QStringLiteral("document.getElementById('inputPassword').value")), QString());
    EXPECT_EQ(script(QStringLiteral("document.getElementById('inputUsername').value")), QString());
    for (const wektest::ServerEvent& e : other.events().of("request")) EXPECT_NE(e.get("method"), "POST");

    // The configured server's own sign-in page still gets them.
    ASSERT_TRUE(wektest::loadAndWait(view(), serverPage("signin.html")));
    ASSERT_TRUE(waitFor([&] { return posts() == 1; }));
    EXPECT_FALSE(m_capture.channel().contains("pw-Secret-9"));
}

// As the program makes its windows: the connect view for the main window.
class MainWindowFactory : public ClientWebViewFactory {
public:
    ClientCanvasView* createView(ClientGLWidget* canvas, int instanceNumber, bool isMain) override {
        if (isMain) return new ClientWebViewConnect(nullptr, canvas, instanceNumber);
        return ClientWebViewFactory::createView(canvas, instanceNumber, isMain);
    }
};

// A link of the server's page that the page policy refuses is refused in the program's main window
// too, but the window stays shown on the server's page: hidden, it would leave the program running
// with nothing on screen.
TEST_F(ClientWebViewConnectTest, RefusedLinksLeaveTheMainWindowOnItsPage) {
    MainWindowFactory factory;
    ClientCanvasViewFactory::setCurrent(&factory);
    std::unique_ptr<ClientGLWidget> window(new ClientGLWidget(true));
    auto* main = dynamic_cast<ClientWebViewConnect*>(window->webView());
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(
        waitFor([&] { return main->serverPageUrl().toString().toStdString() == m_server->pageURL(); }));
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    const QUrl page = main->pageUrl();
    const auto count = [&](const char* part) {
        std::size_t lines = 0;
        for (const std::string& line : m_capture.channel().texts())
            if (line.find(part) != std::string::npos) ++lines;
        return lines;
    };
    const std::string port = std::to_string(m_server->port());
    const std::string links[] = {
        // The same server under another host name: to the policy another host.
        "http://localhost:" + port + "/velmora.html",
        // A link without a host.
        "vlm:127.0.0.1:" + port + "/signin.html?user=u&password=pw-Secret-9",
    };
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        const std::size_t refusals = count(": Invalid navigation request");
        const std::size_t failedLoads = count(": Failed to load URL");
        evaluate(main->page(), QStringLiteral("var a = document.createElement('a'); a.href = '%1'; "
                                              "document.body.appendChild(a); a.click(); true")
                                   .arg(QString::fromStdString(link)));
        ASSERT_TRUE(waitFor([&] { return count(": Invalid navigation request") > refusals; }));
        // The engine ends the refused navigation as a failed load, which the view handles too.
        EXPECT_TRUE(waitFor([&] { return count(": Failed to load URL") > failedLoads; }));
        EXPECT_TRUE(m_capture.channel().contains(": Invalid navigation request, staying on the page"));
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(main->pageUrl(), page);
        EXPECT_EQ(evaluate(main->page(), QStringLiteral("document.getElementById('canvas') !== null")),
                  QVariant(true));
    }
    EXPECT_FALSE(m_capture.channel().contains("hiding view"));
    EXPECT_FALSE(m_capture.channel().contains("pw-Secret-9"));
    for (const wektest::ServerEvent& e : m_server->events().of("request"))
        EXPECT_EQ(e.get("target").find("signin.html"), std::string::npos) << e.get("target");
}

TEST_F(ClientWebViewConnectTest, ViewDeletedWhileThePageTextIsPending) {
    view();
    ASSERT_TRUE(waitFor([&] { return !pageNonce().empty(); }));
    // The finished load has asked the page for its text; the engine answers that request when
    // the page goes with the view, while the view is being destroyed.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(wektest::loadAndWait(view(), serverPage("velmora.html")));
        m_view.reset();
        EXPECT_TRUE(m_capture.channel().contains("WebViewCnct_7: Deleted ClientWebViewConnect"));
        view();
    }
}

}  // namespace
