// ClientWebViewConnect.cpp
//
// Construction, the dialog's answers and the page text; the load-finished decisions are in
// ClientWebViewConnectLoad.cpp.

#include "ClientWebViewConnect.h"

#include <QCoreApplication>

#include "ClientGLWidget.h"
#include "ClientSessionState.h"
#include "ConnectDialog.h"
#include "PageProbes.h"
#include "WekLogger.h"

namespace {

// Smallest size of the main window once a server page shows.
constexpr int kServerPageMinWidth = 300;
constexpr int kServerPageMinHeight = 80;

// Shown when the page lacks the server's identity marker (89 characters).
const char* const kNotServerSoftware =
    "Can't connect.  Verify the host at the given address is running the server-side software.";

}  // namespace

// Takes the first case that applies: the dialog, the configured server, then the broker, so a
// server wins when both are configured. Whichever applies, its addresses arrive at accepted(). The
// html signal is emitted by handleLoadFinished once the engine delivers the page text.
ClientWebViewConnect::ClientWebViewConnect(QWidget* parent, ClientGLWidget* canvas, int index)
    : ClientWebView(parent, canvas, index) {
    connect(this, SIGNAL(html(QString)), this, SLOT(handleHTML(QString)));
    if (ClientWebView::connectDialogEnabled()) {
        m_connectDialog = new ConnectDialog(this);
        connect(m_connectDialog, SIGNAL(acceptConnect(QUrl&)), this, SLOT(accepted(QUrl&)));
        connect(m_connectDialog, SIGNAL(rejectConnect()), this, SLOT(rejected()));
        WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": Showing connect dialog");
    } else if (serverURLConfigured()) {
        connect(this, SIGNAL(acceptConnect(QUrl&)), this, SLOT(accepted(QUrl&)));
        // Must precede the lines below, which read the address back as the session server.
        setCurrentServerQUrl(getConfiguredServerURL());
        WEK_LOG(wek::WEK_LOG_DEBUG,
                prefix() << ": Connecting to server '" << cleanedURLString(getSessionServerURL()) << "'");
        // A named copy is needed because the signal takes a non-const reference. The connection is
        // direct, so accepted() has started the load before the constructor goes on.
        QUrl url = getSessionServerURL();
        emit acceptConnect(url);
    } else if (brokerServiceEnabled()) {
        connect(this, SIGNAL(acceptConnect(QUrl&)), this, SLOT(accepted(QUrl&)));
        WEK_LOG(wek::WEK_LOG_DEBUG,
                prefix() << ": Connecting to broker '" << cleanedURLString(getBrokerURL()) << "'");
        QUrl url = getBrokerURL();
        emit acceptConnect(url);
    }
    WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": Created ClientWebViewConnect");
}

// The dialog goes first, while this object is still a whole ClientWebViewConnect and not just its
// base.
ClientWebViewConnect::~ClientWebViewConnect() {
    delete m_connectDialog;
    m_connectDialog = nullptr;
    WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": Deleted ClientWebViewConnect");
}

std::string ClientWebViewConnect::prefix() const {
    return "WebViewCnct_" + std::to_string(index());
}

void ClientWebViewConnect::accepted(QUrl& url) {
    WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": Accepted navigation with url '" << cleanedURLString(url));
    loadPage(url);
}

// The code given to exit() is what app.exec() returns, so cancelling ends the program with 0. The
// canvas may be null and is then skipped.
void ClientWebViewConnect::rejected() {
    WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": User requested exit");
    if (ClientGLWidget* canvas = glWidget()) canvas->close();
    close();
    QCoreApplication::exit(0);
}

void ClientWebViewConnect::handleLoadStarted() {
    ClientWebView::handleLoadStarted();
}

// Classifies the page by its text: the server's marker decides first, and without it any page
// counts as the broker's while the broker service is on. Only with neither is the connection
// invalid. The text arrives asynchronously, so handleLoadFinished may already have run its later
// steps on the same page.
void ClientWebViewConnect::handleHTML(QString html) {
    WEK_LOG(wek::WEK_LOG_DEBUG, ">> handleHTML()");
    const bool serverPage = isServerURL(html);
    bool brokerPage = false;
    if (serverPage) {
        if (!connectedToBrokerService()) {
            WEK_LOG(wek::WEK_LOG_DEBUG, "ClientDebug: Connected to server");
        } else {
            WEK_LOG(wek::WEK_LOG_DEBUG, "ClientDebug: Connected to server, disconnected from broker");
            setDisconnectedFromBrokerService();
        }
    } else if (brokerServiceEnabled()) {
        WEK_LOG(wek::WEK_LOG_DEBUG, "Connected to broker");
        brokerPage = true;
    } else {
        WEK_LOG(wek::WEK_LOG_DEBUG, "Invalid connection request");
    }

    // The history is saved only for an address that led to a server or broker page. The visibility
    // test keeps later page loads, with the dialog already closed, from saving again.
    if ((serverPage || brokerPage) && m_connectDialog && m_connectDialog->isVisible()) {
        m_connectDialog->close();
        m_connectDialog->saveHistory();
    }

    if (serverPage) {
        // handleLoadFinished compares against this address to tell whether the last recognised
        // page was the main page; it sees the previous value, as this one is set only when the
        // text arrives.
        m_serverPageUrl = pageUrl();
        resetPageGeometry();
        WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": Compatible server found");
        // A configured address stays the session server even when the page shown has another path,
        // such as the sign-in page.
        if (serverURLConfigured()) {
            WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": Setting server url");
            setCurrentServerQUrl(getConfiguredServerURL());
            QString error;
            setCurrentServerURL(getConfiguredServerURL().toString(), error);
        }
        show();
        setMinimumSize(kServerPageMinWidth, kServerPageMinHeight);
    } else if (brokerPage) {
        // From here a later page with the server's marker takes the disconnect branch above; until
        // then no session server is kept.
        setConnectedToBrokerService();
        resetCurrentSessionServer();
    } else {
        // Both are forgotten so that the failed address does not linger as the session's. With a
        // dialog, it reopens on the address the user entered, ready to be corrected; without one,
        // only the error line is written.
        resetCurrentSessionServer();
        resetCurrentSessionBroker();
        if (m_connectDialog) {
            WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": " << kNotServerSoftware);
            m_connectDialog->showMessage(QString::fromLatin1(kNotServerSoftware));
            m_connectDialog->openURL(QUrl(m_connectDialog->getServer()));
        } else {
            WEK_LOG(wek::WEK_LOG_ERROR, prefix() << ": " << kNotServerSoftware);
        }
    }
    WEK_LOG(wek::WEK_LOG_DEBUG, "<< handleHTML()");
}
