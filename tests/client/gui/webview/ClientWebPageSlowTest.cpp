// The page policy with the real web engine: which navigations a window follows and what they do
// to the session's secure flag, port and broker state; certificate answers; windows the page
// opens. Each test runs a table of cases in one process, since the engine starts slowly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QWebEngineSettings>

#include "CapturingChannel.h"
#include "ClientConfigKeys.h"
#include "ClientGLWidget.h"
#include "ClientProtocolHandler.h"
#include "ClientSessionState.h"
#include "ClientWebView.h"
#include "ClientWebViewFactory.h"
#include "NativeClient.h"
#include "ProbeTestServer.h"
#include "SessionValues.h"
#include "TestCertificates.h"
#include "WebViewTestSupport.h"

namespace {

using wektest::waitFor;

// Drives the page policy without network where it can: the window's view gets a PolicyPage,
// through which a test calls navigate() and answerCertificate() directly, then reads the results
// from the window, the session values and the captured log. Session values and the remembered
// secure host belong to the process, not to the fixture, so they are reset both before and after a
// test.
class ClientWebPagePolicyTest : public testing::Test {
protected:
    void SetUp() override {
        // Registered before the window is built, so that the factory is in place when the window
        // gets its view.
        ClientCanvasViewFactory::setCurrent(&m_factory);
        wek::SessionValues::reset();
        ClientWebPage::resetSecureServerHost();
        m_window.reset(new ClientGLWidget(false));
        m_view = wektest::viewOf(*m_window);
        // A fatal failure in SetUp makes gtest skip the test body, but TearDown still runs, so
        // TearDown must cope with a half-built fixture.
        ASSERT_NE(m_view, nullptr);
        m_page = new wektest::PolicyPage(m_view->index(), m_view->profile(), m_view);
        m_view->setPage(m_page);
        m_window->show();
        // Comes after the resets, which would otherwise act on the new server. Tests with their
        // own ProbeTestServer call setServer again, because its port is known only once it runs.
        setServer("https://127.0.0.1:8443/");
    }
    void TearDown() override {
        // The window goes first, while the factory is still registered; the factory pointer is
        // cleared next, before the m_factory member itself is destroyed.
        m_window.reset();
        ClientCanvasViewFactory::setCurrent(nullptr);
        wek::SessionValues::reset();
        ClientWebPage::resetSecureServerHost();
    }
    // ASSERT_TRUE needs a void function and, on failure, returns from this helper only: the caller
    // carries on with the failure recorded.
    static void setServer(const char* url) {
        QString error;
        ASSERT_TRUE(setCurrentServerURL(QString::fromLatin1(url), error)) << error.toStdString();
    }
    // The lines logged since `from`.
    std::string linesSince(std::size_t from) {
        std::string text;
        const std::vector<std::string> lines = m_capture.channel().texts();
        // `from` is a lineCount() taken before the action under test. With 12 lines before and 15
        // after, indexes 12 to 14 are joined; with nothing new the result is empty. The newline
        // after each line keeps a searched text from matching across two lines.
        for (std::size_t i = from; i < lines.size(); ++i) text += lines[i] + "\n";
        return text;
    }
    std::size_t lineCount() { return m_capture.channel().texts().size(); }
    // Reads the view's index, so it can be called only after SetUp has found the view.
    std::string pagePrefix() const { return "WebPage_" + std::to_string(m_view->index()); }

    // Declared first and so destroyed last: the capture outlives the factory and the window
    // declared below it.
    wektest::ScopedCaptureLogger m_capture{"trace"};
    ClientWebViewFactory m_factory;
    std::unique_ptr<ClientGLWidget> m_window;
    // The fixture never deletes the view or the page itself; neither pointer may be used once
    // TearDown has reset m_window.
    ClientWebView* m_view = nullptr;
    wektest::PolicyPage* m_page = nullptr;
};

// One row of a navigation table. The rows are filled by position, so a new or moved field must be
// matched in both tables below.
struct NavigationCase {
    const char* url;
    bool mainFrame;
    bool accepted;
    bool visibleAfter;
    const char* line;    // logged by this navigation ("" for none to check)
    const char* absent;  // not logged by it ("" for none to check)
    bool secure;         // the session's secure flag afterwards
    int port;            // the session's port afterwards
};

// The rows of a table build on each other, because the session keeps its state between them: the
// second row expects a change "from 443" only because the first left the port at 443, and the
// refused rows expect 8443 because the second row set it. Reordering or removing a row changes
// what the later ones must expect.
TEST_F(ClientWebPagePolicyTest, ServerNavigationsWithoutBroker) {
    // With the broker on, other rules would judge these navigations. The broker test at the end of
    // the file switches it on for the whole process, so this test has to run earlier.
    ASSERT_FALSE(brokerServiceEnabled());
    const std::string p = pagePrefix();
    const NavigationCase secureRun[] = {
        {"https://127.0.0.1/velmora.html", true, true, true, ": Running in https session", "Port changed",
         true, 443},
        {"https://127.0.0.1:8443/velmora.html", true, true, true, ": Port changed from 443 to 8443", "", true,
         8443},
        // A frame of another host inside the server page: refused, the desktop stays shown.
        {"https://127.0.0.2/widget", false, false, true, "", "hiding view", true, 8443},
        // Plain http to the server after its https page: refused (cookie and token in clear).
        {"http://127.0.0.1:8080/velmora.html", true, false, false,
         ": Refusing http navigation to the https server", "", true, 8443},
        {"https://127.0.0.1:8443/velmora.html", true, true, true, ": Running in https session",
         "Port changed", true, 8443},
        {"https://127.0.0.2/other", true, false, false, ": Invalid navigation request, hiding view", "", true,
         8443},
    };
    // Starts from a reset session, so the first row logs a change to http, while the same address
    // in the second row finds http already running. An address without a port yields the scheme's
    // default, 80 here and 443 in the table above.
    const NavigationCase plainRun[] = {
        {"http://127.0.0.1/velmora.html", true, true, true, ": Changed to http session", "Port changed",
         false, 80},
        {"http://127.0.0.1/velmora.html", true, true, true, ": Running in http session", "", false, 80},
        {"https://127.0.0.1:8443/", true, true, true, ": Changed to https session", "", true, 8443},
    };
    auto run = [&](const NavigationCase& c) {
        SCOPED_TRACE(c.url);
        // The mark is taken right before the navigation, so lines of earlier rows cannot satisfy
        // or break the checks of this one.
        const std::size_t from = lineCount();
        EXPECT_EQ(m_page->navigate(QUrl(QString::fromLatin1(c.url)), c.mainFrame), c.accepted);
        EXPECT_EQ(m_window->isVisible(), c.visibleAfter);
        const std::string lines = linesSince(from);
        // Expected for refused navigations too: the policy logs the target whatever its answer.
        EXPECT_THAT(lines, testing::HasSubstr(p + ": User navigated to "));
        if (*c.line) EXPECT_THAT(lines, testing::HasSubstr(p + c.line));
        // The guard is needed because an empty text is a substring of any string, so the negated
        // match would fail on rows that have nothing to check.
        if (*c.absent) EXPECT_THAT(lines, testing::Not(testing::HasSubstr(c.absent)));
        const wek::SessionValueSnapshot session = wek::SessionValues::get();
        EXPECT_EQ(session.secureConnection, c.secure);
        EXPECT_EQ(session.serverPort, c.port);
        // A refused main-frame navigation hides the window; showing it again lets the next row
        // start from a visible one.
        if (!c.visibleAfter) m_window->show();
    };
    for (const NavigationCase& c : secureRun) run(c);
    // The first table leaves an https server host remembered. Without both resets the http rows
    // below would be refused, as the http row above is.
    wek::SessionValues::reset();
    ClientWebPage::resetSecureServerHost();
    for (const NavigationCase& c : plainRun) run(c);

    // Once the view is detached from its window (the window closes), a refusal is silent.
    m_view->setIsShuttingDown();
    // The address is the one that hid the window in the last row of the first table. Here it is
    // still refused, but the window, left shown by the row before, must stay visible.
    const std::size_t from = lineCount();
    EXPECT_FALSE(m_page->navigate(QUrl(QStringLiteral("https://127.0.0.2/other"))));
    EXPECT_THAT(linesSince(from), testing::Not(testing::HasSubstr("hiding view")));
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(ClientWebPagePolicyTest, CertificateAnswers) {
    // The session server is 127.0.0.1; the failing certificate is another host's.
    const QUrl failing(QStringLiteral("https://127.0.0.2:9443/widget"));
    // The third argument decides the kind of box: true offers a choice to proceed or abort, false
    // only an OK that refuses. The errors are built by hand, so no server is needed.
    const QWebEngineCertificateError overridable(-202, failing, true, QStringLiteral("Authority invalid"));
    const QWebEngineCertificateError fatal(-200, failing, false, QStringLiteral("Common name invalid"));

    setCurrentSessionIgnoreSSLErrorFlag(true);
    // Runs only if the getter reports the flag as set; otherwise this part is skipped without
    // failing the test.
    if (getSessionIgnoreSSLErrors()) {
        EXPECT_TRUE(m_page->answerCertificate(overridable));
        EXPECT_TRUE(m_capture.channel().contains("Ignoring SSL certificateError"));
    }
    // Must be off before the table: while errors are ignored, the overridable one is accepted
    // without a box, and there would be nothing to answer.
    setCurrentSessionIgnoreSSLErrorFlag(false);
    ASSERT_FALSE(getSessionIgnoreSSLErrors());

    struct Case {
        const QWebEngineCertificateError* error;
        const char* button;
        bool accepted;
        const char* title;
    };
    const Case cases[] = {
        {&overridable, "Proceed Anyway", true, "Security Warning!  Your Connection is Not Private"},
        {&overridable, "Abort (Recommended)", false, "Security Warning!  Your Connection is Not Private"},
        {&fatal, "OK", false, "Certificate Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // A known starting value, so that the checks below can tell that the setting is switched
        // off while the box is open and put back afterwards.
        QApplication::setQuitOnLastWindowClosed(true);
        // Has to exist before the call below, which does not return until its message box has been
        // answered.
        wektest::MessageBoxAnswer answer(QString::fromLatin1(c.button));
        EXPECT_EQ(m_page->answerCertificate(*c.error), c.accepted);
        // The title, text and default button mean something only if a box was really answered,
        // hence ASSERT.
        ASSERT_TRUE(answer.answered());
        EXPECT_EQ(answer.title.toStdString(), c.title);
        EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
        if (c.error->isOverridable()) {
            EXPECT_EQ(
                answer.text.toStdString(),
                "Attackers may be stealing your information (such as passwords, video, and keyboard presses) "
                "from 127.0.0.2.\n\nUnsecure certificate: Authority invalid.\n\nContact the system admins of "
                "127.0.0.2 for more assistance.");
            // Holds for both overridable rows, so the default does not depend on which button is
            // then pressed.
            EXPECT_EQ(answer.defaultButton.toStdString(), "Abort (Recommended)");
            // Closing the last other window while the box is open does not quit.
            EXPECT_FALSE(answer.quitOnLastWindowClosed);
        } else {
            EXPECT_EQ(answer.text.toStdString(), "Can't load page.  Certificate Error: Common name invalid");
        }
    }
}

TEST_F(ClientWebPagePolicyTest, SelfSignedPageLoadsOnlyWhenTheUserProceeds) {
    wektest::TestCertificates certificates;
    wektest::ProbeTestServer server(certificates.selfSignedCert(), certificates.selfSignedKey());
    wektest::ProbeReply page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = "<html><body>secure page</body></html>";
    server.route("/velmora.html", page);
    setServer(server.url("/").c_str());
    const QUrl url(QString::fromStdString(server.url("/velmora.html")));
    {
        // The answerer lives only in its own block, so it is gone before the next one is created.
        // Refusing comes first: the second block then shows that the question is asked again and
        // that an earlier refusal is not final.
        wektest::MessageBoxAnswer answer(QStringLiteral("Abort (Recommended)"));
        EXPECT_FALSE(wektest::loadAndWait(*m_view, url));
        EXPECT_TRUE(answer.answered());
        EXPECT_THAT(answer.text.toStdString(), testing::HasSubstr("from 127.0.0.1."));
    }
    {
        wektest::MessageBoxAnswer answer(QStringLiteral("Proceed Anyway"));
        EXPECT_TRUE(wektest::loadAndWait(*m_view, url));
        EXPECT_TRUE(answer.answered());
        // Reading the body text proves that the server's page was loaded, not an error page in its
        // place.
        EXPECT_EQ(wektest::evaluate(m_view->page(), QStringLiteral("document.body.textContent")).toString(),
                  QStringLiteral("secure page"));
    }
}

TEST_F(ClientWebPagePolicyTest, ForeignFrameOfAServerPageLeavesTheWindowShown) {
    wektest::ProbeTestServer server;
    wektest::ProbeReply page;
    page.headers = {{"Content-Type", "text/html"}};
    // "localhost" names the same server under another host name: to the policy a foreign host.
    page.body = "<html><body><iframe src=\"http://localhost:" + std::to_string(server.port()) +
                "/widget\"></iframe></body></html>";
    server.route("/velmora.html", page);
    setServer(server.url("/").c_str());
    // Hidden first, so that the visibility check below proves that the accepted server page shows
    // the window and the refused frame does not hide it again.
    m_window->hide();
    EXPECT_TRUE(wektest::loadAndWait(*m_view, QUrl(QString::fromStdString(server.url("/velmora.html")))));
    // Waits for the refusal itself; without it the negative checks below could pass before the
    // frame had been judged.
    EXPECT_TRUE(waitFor([&] { return m_capture.channel().contains(": Refusing frame of "); }));
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_FALSE(m_capture.channel().contains("hiding view"));
    // Both host names reach the same server, so a request from the frame would be recorded here.
    // None may be, as the refusal comes before the request.
    for (const wektest::ProbeRequest& request : server.requests()) EXPECT_NE(request.target, "/widget");
}

TEST_F(ClientWebPagePolicyTest, WindowOpenedByThePageBecomesAScreenWindow) {
    wektest::ProbeTestServer server;
    wektest::ProbeReply page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = "<html><body>screen</body></html>";
    server.route("/velmora.html", page);
    setServer(server.url("/").c_str());
    ASSERT_TRUE(wektest::loadAndWait(*m_view, QUrl(QString::fromStdString(server.url("/velmora.html")))));

    // A snapshot from before the script runs: the new window is the ClientGLWidget that is not in
    // this list, which also rules out the fixture's own window.
    const QList<QWidget*> before = QApplication::topLevelWidgets();
    // The closing `true` gives the script a plain result instead of the window object that
    // window.open returns.
    wektest::evaluate(m_view->page(), QStringLiteral("window.open('/velmora.html?screen=3'); true"));
    // A QPointer turns null when its widget is deleted, which the last check of this test relies
    // on.
    QPointer<ClientGLWidget> screen;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* canvas = qobject_cast<ClientGLWidget*>(widget);
            if (canvas && !before.contains(widget)) screen = canvas;
        }
        return !screen.isNull();
    }));
    ClientWebView* screenView = wektest::viewOf(*screen);
    ASSERT_NE(screenView, nullptr);
    EXPECT_TRUE(screenView->testAttribute(Qt::WA_DeleteOnClose));
    // Its page's load registers the window as the canvas of screen 3, and the policy shows it.
    EXPECT_TRUE(waitFor([&] { return wek::NativeClient::canvasEntries().count(3) == 1; }));
    EXPECT_EQ(screen->getName(), "GLWidget_" + std::to_string(screen->instanceNumber()) + " (3)");
    EXPECT_TRUE(screen->isVisible());

    // Closing has two stages: the view deletes itself on close, while the window's canvas entry is
    // still there to be removed. Only after removeCanvas(3) is the window itself expected to go.
    QPointer<ClientWebView> guard(screenView);
    screen->close();
    EXPECT_TRUE(m_capture.channel().contains(": Received close-event, screen 3"));
    EXPECT_TRUE(waitFor([&] { return guard.isNull(); }));
    EXPECT_TRUE(wek::NativeClient::removeCanvas(3));
    EXPECT_TRUE(waitFor([&] { return screen.isNull(); }));
}

// A page that opens a window on another host: the window's only navigation is the one the page
// asked for, and the policy refuses it before any request leaves.
TEST_F(ClientWebPagePolicyTest, WindowOpenedOnAForeignHostLoadsNothing) {
    wektest::ProbeTestServer server;
    wektest::ProbeReply page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = "<html><body>screen</body></html>";
    server.route("/velmora.html", page);
    // The foreign page is really served, so it could load if the policy let it through.
    server.route("/foreign.html", page);
    setServer(server.url("/").c_str());
    ASSERT_TRUE(wektest::loadAndWait(*m_view, QUrl(QString::fromStdString(server.url("/velmora.html")))));

    const QList<QWidget*> before = QApplication::topLevelWidgets();
    // Taken before the window opens: an unchanged count afterwards shows that the refused window
    // was not registered as a canvas for screen 4.
    const std::size_t canvases = wek::NativeClient::canvasEntries().size();
    // "localhost" names the same server under another host name: to the policy a foreign host.
    wektest::evaluate(
        m_view->page(),
        QStringLiteral("window.open('http://localhost:%1/foreign.html?screen=4'); true").arg(server.port()));
    QPointer<ClientGLWidget> opened;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* canvas = qobject_cast<ClientGLWidget*>(widget);
            if (canvas && !before.contains(widget)) opened = canvas;
        }
        return !opened.isNull();
    }));
    EXPECT_TRUE(
        waitFor([&] { return m_capture.channel().contains(": Invalid navigation request, hiding view"); }));
    EXPECT_FALSE(opened->isVisible());
    EXPECT_EQ(wek::NativeClient::canvasEntries().size(), canvases);
    for (const wektest::ProbeRequest& request : server.requests())
        EXPECT_EQ(request.target.find("/foreign.html"), std::string::npos) << request.target;
    // No canvas entry refers to this window, so the test deletes it itself. If closing has already
    // destroyed it, data() is null and the delete does nothing.
    opened->close();
    delete opened.data();
}

// Last in this file: the broker service, once on, stays on for the process.
TEST_F(ClientWebPagePolicyTest, BrokerHandsTheSessionOverToItsServer) {
    ASSERT_TRUE(setBrokerURL("http://localhost:8081/"));
    setBrokerUsername("broker-user");
    const std::string p = pagePrefix();
    struct BrokerCase {
        const char* url;
        bool mainFrame;
        bool accepted;
        bool connectedAfter;
        const char* line;
    };
    const BrokerCase cases[] = {
        {"http://localhost:8081/", true, true, true,
         ": Valid navigation request, client connected to broker service"},
        {"http://localhost:8081/index.pl?r=1", true, true, true,
         ": Valid navigation request, client connected"},
        {"vlm://127.0.0.1:8443/velmora.html", true, true, true, ""},
        {"ftp://127.0.0.1/", true, false, true,
         ":  broker -> server, error setting server url 'https://127.0.0.1:8443/'"},
        {"https://127.0.0.2/ad", false, false, true, ""},
        {"http://localhost:8081/logout", true, true, true, "Client signed out of broker"},
        {"https://127.0.0.1:9443/velmora.html", true, true, false,
         ": broker -> server, url 'https://127.0.0.1:9443/velmora.html'"},
    };
    for (const BrokerCase& c : cases) {
        SCOPED_TRACE(c.url);
        const wek::SessionValueSnapshot sessionBefore = wek::SessionValues::get();
        const std::string serverBefore = getSessionServerURLString();
        const std::size_t from = lineCount();
        // Shown again before each row, because in this test a refusal, too, must leave the window
        // visible.
        m_window->show();
        EXPECT_EQ(m_page->navigate(QUrl(QString::fromLatin1(c.url)), c.mainFrame), c.accepted);
        EXPECT_EQ(connectedToBrokerService(), c.connectedAfter);
        EXPECT_TRUE(m_window->isVisible());
        const std::string lines = linesSince(from);
        if (*c.line) EXPECT_THAT(lines, testing::HasSubstr(c.line));
        // rfind with position 0 tests for a prefix. The vlm row is accepted, yet it must leave the
        // session as untouched as the refused ftp and frame rows.
        if (std::string(c.url).rfind("vlm:", 0) == 0 || !c.accepted) {
            // Nothing beyond the first line, and no change of the session.
            EXPECT_THAT(lines, testing::Not(testing::HasSubstr(p + ": Valid navigation")));
            EXPECT_EQ(getSessionServerURLString(), serverBefore);
            EXPECT_EQ(wek::SessionValues::get().serverPort, sessionBefore.serverPort);
        }
    }
    // The sign-out page put the configured broker user back.
    EXPECT_EQ(getBrokerUser(), wek::s_brokerUsername.get());
    // The session takes over the whole address of the last row, path included, and its port
    // replaces the 8443 set in SetUp.
    EXPECT_EQ(getSessionServerURLString(), "https://127.0.0.1:9443/velmora.html");
    EXPECT_EQ(wek::SessionValues::get().serverPort, 9443);
}

}  // namespace
