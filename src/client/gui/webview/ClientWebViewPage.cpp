// ClientWebViewPage.cpp
//
// Page loading, the load hooks, window titles, the session cookie, downloads, shutting down and
// the process clean-up of the web view.

#include <QNetworkCookie>
#include <QWebEngineDownloadItem>

#include "ClientConfigKeys.h"
#include "ClientGLWidget.h"
#include "ClientGlobalSettings.h"
#include "ClientSessionState.h"
#include "ClientWebPage.h"
#include "ClientWebView.h"
#include "NativeClient.h"
#include "SessionValues.h"
#include "SimpleWebSocketServer.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekVersion.h"

namespace {

// Components of the page-loading line: session management, the Qt shell and the broker bit.
constexpr std::uint64_t kLoadLogComponents =
    wek::WEK_COMP_SMGNT | wek::WEK_COMP_QTGUI | wek::WEK_COMP_BROKER_PAGE;
const char* const kTitleProduct = "Velmora Client";

// Whether a cookie of `domain` is one the session server's host receives: the host itself, or a
// domain cookie (".example.com") of a domain the host belongs to.
bool cookieDomainMatchesHost(const QString& cookieDomain, const QString& serverHost) {
    const QString host = serverHost.toLower();
    QString domain = cookieDomain.toLower();
    if (host.isEmpty() || domain.isEmpty()) return false;
    if (!domain.startsWith(QLatin1Char('.'))) return domain == host;
    domain.remove(0, 1);
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

}  // namespace

void ClientWebView::loadPage(QUrl url) {
    QPointer<ClientWebPage> previous = m_currentPage;
    ClientWebPage* page = newPage();
    WEK_LOG_COMP(wek::WEK_LOG_DEBUG, kLoadLogComponents,
                 logName() << ": Attempting URL: " << cleanedURLString(url));
    page->load(url);
    // The replaced page would otherwise keep running its scripts and connections. It goes later:
    // loadPage may run inside one of its own signals.
    if (previous && previous != page) {
        previous->disconnect(this);
        previous->deleteLater();
    }
}

ClientWebPage* ClientWebView::newPage() {
    QPointer<ClientWebPage> previous = m_currentPage;
    const QColor background = previous ? previous->backgroundColor() : m_pendingBackground;
    auto* page = new ClientWebPage(m_index, m_profile, this);
    page->setBackgroundColor(background);
    setPage(page);
    m_currentPage = page;
    // By signature: a subclass's slot of the same signature takes the signal.
    connect(page, SIGNAL(loadFinished(bool)), this, SLOT(handleLoadFinished(bool)));
    connect(page, SIGNAL(loadStarted()), this, SLOT(handleLoadStarted()));
    connect(page, SIGNAL(fullScreenRequested(QWebEngineFullScreenRequest)), this,
            SLOT(acceptFullScreen(QWebEngineFullScreenRequest)));
    return page;
}

void ClientWebView::handleLoadStarted() {
    m_loadStarted = true;
}

void ClientWebView::handleLoadFinished(bool /*ok*/) {
    requestJSTransparency();
    setDefaultWindowTitle(pageUrl());
    if (wek::s_kioskMode.get()) {
        runGuardedScript(QStringLiteral("$(\"#fullscreen\").hide();"));
        runGuardedScript(QStringLiteral("kioskmode=true;"));
        WEK_LOG(wek::WEK_LOG_DEBUG,
                logName() << ": Enabled kioskmode on client page " << cleanedURLString(pageUrl()));
    }
}

void ClientWebView::setDefaultWindowTitle(const QUrl& url) {
    // A password in the address is never shown.
    std::string title = url.toString(QUrl::RemovePassword).toStdString() + " - " + kTitleProduct + " " +
                        wek::versionStringDisplay();
    if (!wek::g_titleWarning.empty()) title = wek::g_titleWarning + "  -  " + title;
    const QString text = QString::fromStdString(title);
    QWebEngineView::setWindowTitle(text);
    if (m_glWidget) m_glWidget->setWindowTitle(text);
}

void ClientWebView::cookieAdded(const QNetworkCookie& cookie) {
    const QByteArray name = cookie.name();
    if (name != QByteArray::fromStdString(wek::getCookieName(true)) &&
        name != QByteArray::fromStdString(wek::getCookieName(false)))
        return;
    // Only the session server's own cookie may reach the native connections: a broker's or a
    // third party's cookie of the same name would replace it and be sent to the server.
    if (!cookieDomainMatchesHost(cookie.domain(), getSessionServerURL().host(QUrl::FullyDecoded))) {
        WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Ignoring session cookie of another host");
        return;
    }
    WEK_LOG_COMP(wek::WEK_LOG_DEBUG, wek::WEK_COMP_SMGNT, logName() << ": Setting session information");
    wek::SessionValues::setCookieValue(cookie.value().toStdString());
}

void ClientWebView::downloadRequest(QWebEngineDownloadItem* item) {
    WEK_LOG(wek::WEK_LOG_NOTICE,
            "Received download request '" << item->downloadFileName().toStdString() << "'");
    item->accept();
}

void ClientWebView::setIsShuttingDown() {
    m_isShuttingDown = true;
    m_glWidget = nullptr;
    stopImageResizeTimer();
    m_redrawTimer.stop();
}

void ClientWebView::cleanup() {
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Cleanup called");
    wek::NativeClient::stopNativeClient();
    if (wek::SimpleWebSocketServer::isRunning()) wek::SimpleWebSocketServer::shutdown();
}

QColor ClientWebView::pageBackgroundColor() const {
    return m_currentPage ? m_currentPage->backgroundColor() : m_pendingBackground;
}

void ClientWebView::setPageBackgroundColor(const QColor& color) {
    m_pendingBackground = color;
    if (m_currentPage) m_currentPage->setBackgroundColor(color);
}

QUrl ClientWebView::pageUrl() const {
    return m_currentPage ? m_currentPage->url() : QUrl();
}
