// ClientWebPage.cpp
//
// The page's navigation policy, certificate answers, new windows and console output.

#include "ClientWebPage.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWebEngineCertificateError>

#include "ClientGLWidget.h"
#include "ClientProtocolHandler.h"
#include "ClientSessionState.h"
#include "ClientWebView.h"
#include "CommandLineValues.h"
#include "SessionValues.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace {

// Components of the navigation lines: session management, the Qt shell and the broker bit.
constexpr std::uint64_t kNavigationLogComponents =
    wek::WEK_COMP_SMGNT | wek::WEK_COMP_QTGUI | wek::WEK_COMP_BROKER_PAGE;
// Default ports of the two schemes.
constexpr int kHttpsPort = 443;
constexpr int kHttpPort = 80;
// How long the web client page retries before it returns to the broker.
constexpr int kPageMaxRetrySeconds = 20;

// The host of the last server page accepted over https; empty when the session is not secure.
QString s_secureServerHost;

void logTagged(const std::string& text) {
    wek::WekLogger::logComp(wek::WEK_LOG_DEBUG, kNavigationLogComponents, text);
}

// A sign-out page of the broker: its path holds "logout".
bool isBrokerSignOutPage(const QUrl& url) {
    return isBrokerHost(url) && url.path(QUrl::FullyDecoded).contains(QLatin1String("logout"));
}

// `text` as the content of a double-quoted script string.
std::string scriptString(const std::string& text) {
    std::string quoted;
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted;
}

}  // namespace

ClientWebPage::ClientWebPage(int index, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), m_index(index) {
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": New ClientWebPage loading");
}

ClientWebPage::~ClientWebPage() = default;

std::string ClientWebPage::logName() const {
    return "WebPage_" + std::to_string(m_index);
}

void ClientWebPage::resetSecureServerHost() {
    s_secureServerHost.clear();
}

ClientWebView* ClientWebPage::clientView() const {
    return qobject_cast<ClientWebView*>(view());
}

ClientGLWidget* ClientWebPage::owningWindow() const {
    ClientWebView* webView = clientView();
    return webView ? webView->glWidget() : nullptr;
}

void ClientWebPage::showOwningWindow() {
    if (ClientGLWidget* window = owningWindow()) window->show();
}

void ClientWebPage::hideOwningWindow() {
    if (ClientGLWidget* window = owningWindow()) window->hide();
}

void ClientWebPage::setBrokerUrlInWebClient(const QUrl& url) {
    WEK_LOG(wek::WEK_LOG_DEBUG, "ClientDebug: Setting broker URL in web client " << cleanedURLString(url));
    // The address is encoded and quoted so that it cannot end the script string.
    const std::string script = "nativeClientBrokerURL = \"" +
                               scriptString(url.toString(QUrl::FullyEncoded).toStdString()) +
                               "\"; PAGE_MAX_RETRY_SECONDS = " + std::to_string(kPageMaxRetrySeconds) + ";";
    runJavaScript(QString::fromStdString(script));
}

bool ClientWebPage::acceptNavigationRequest(const QUrl& url, NavigationType /*type*/, bool isMainFrame) {
    logTagged(logName() + ": User navigated to " + cleanedURLString(url));
    // A frame inside the page must not make the transparent page opaque again.
    if (isMainFrame) setBackgroundColor(Qt::white);
    if (!brokerServiceEnabled()) return acceptServerPage(url, isMainFrame);

    const bool brokerPage = navigationRequestValidBroker(url);
    // The broker's sign-in form is filled by the connect view once the page has loaded, never
    // here, in the page being left.
    if (brokerPage && isBrokerSignOutPage(url)) {
        logTagged("Client signed out of broker");
        resetCurrentSessionBroker();
    }
    if (!brokerPage && !connectedToBrokerService()) return acceptServerPage(url, isMainFrame);

    if (connectedToBrokerService()) {
        if (url.scheme() == QLatin1String(ClientProtocolHandler::kScheme)) {
            if (isMainFrame) ClientProtocolHandler::markAcceptedNavigation(url);
            return true;
        }
        if (!brokerPage) {
            // Only a main-frame navigation hands the session over; a foreign frame inside a
            // broker page is judged as any frame is.
            if (!isMainFrame) return acceptServerPage(url, isMainFrame);
            QString error;
            if (!setCurrentServerURL(url.toString(), error)) {
                WEK_LOG(wek::WEK_LOG_ERROR, logName() << ":  broker -> server, error setting server url '"
                                                      << cleanedURLString(getSessionServerURL()) << "', "
                                                      << error.toStdString());
                return false;
            }
            logTagged(logName() + ": broker -> server, url '" + cleanedURLString(getSessionServerURL()) +
                      "'");
            setDisconnectedFromBrokerService();
            return acceptServerPage(url, isMainFrame);
        }
    }

    setConnectedToBrokerService();
    logTagged(logName() + ": Valid navigation request, client connected to broker service '" +
              cleanedURLString(url) + "'");
    showOwningWindow();
    return true;
}

bool ClientWebPage::acceptServerPage(const QUrl& url, bool isMainFrame) {
    const bool https = url.scheme() == QLatin1String("https");
    const wek::SessionValueSnapshot session = wek::SessionValues::get();
    // After an https page of the server, plain http to its host would carry the session cookie
    // and the CSRF token of the native connections in clear.
    const bool downgrade = url.scheme() == QLatin1String("http") && session.secureConnection &&
                           !s_secureServerHost.isEmpty() &&
                           url.host(QUrl::FullyDecoded).compare(s_secureServerHost, Qt::CaseInsensitive) == 0;
    if (downgrade || !navigationRequestValidServer(url)) {
        if (downgrade)
            WEK_LOG(wek::WEK_LOG_ERROR,
                    logName() << ": Refusing http navigation to the https server " << cleanedURLString(url));
        // A foreign frame inside a page is refused without touching the window.
        if (!isMainFrame) {
            WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Refusing frame of " << cleanedURLString(url));
            return false;
        }
        if (ClientGLWidget* window = owningWindow()) {
            if (window->isMainWindow()) {
                // Hidden, the program's own window would leave it running with nothing on screen:
                // it stays on the page it shows.
                WEK_LOG(wek::WEK_LOG_ERROR, logName() << ": Invalid navigation request, staying on the page");
            } else {
                WEK_LOG(wek::WEK_LOG_ERROR, logName() << ": Invalid navigation request, hiding view");
                hideOwningWindow();
            }
        }
        return false;
    }

    logTagged(logName() + ": Valid navigation request to server " + cleanedURLString(url));
    if (https) {
        logTagged(logName() +
                  (session.secureConnection ? ": Running in https session" : ": Changed to https session"));
    } else {
        logTagged(logName() +
                  (session.secureConnection ? ": Changed to http session" : ": Running in http session"));
    }
    const int port = url.port() >= 0 ? url.port() : (https ? kHttpsPort : kHttpPort);
    if (session.serverPort != 0 && session.serverPort != port)
        logTagged(logName() + ": Port changed from " + std::to_string(session.serverPort) + " to " +
                  std::to_string(port));
    wek::SessionValues::setServer(https, port);
    if (https)
        s_secureServerHost = url.host(QUrl::FullyDecoded);
    else
        s_secureServerHost.clear();
    showOwningWindow();
    return true;
}

bool ClientWebPage::certificateError(const QWebEngineCertificateError& error) {
    WEK_LOG(wek::WEK_LOG_DEBUG, "SSL certificateError");
    if (getSessionIgnoreSSLErrors()) {
        WEK_LOG(wek::WEK_LOG_NOTICE, "Ignoring SSL certificateError");
        return true;
    }
    const QString description = error.errorDescription();
    if (!error.isOverridable()) {
        QMessageBox::critical(nullptr, QStringLiteral("Certificate Error"),
                              QStringLiteral("Can't load page.  Certificate Error: ") + description,
                              QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
    // The host whose certificate failed, which need not be the session server.
    const QString host = error.url().host(QUrl::FullyDecoded);
    QMessageBox box(
        QMessageBox::Warning, QStringLiteral("Security Warning!  Your Connection is Not Private"),
        QStringLiteral("Attackers may be stealing your information (such as passwords, video, and "
                       "keyboard presses) from ") +
            host + QStringLiteral(".\n\n") + QStringLiteral("Unsecure certificate: ") + description +
            QStringLiteral(".\n\n") + QStringLiteral("Contact the system admins of ") + host +
            QStringLiteral(" for more assistance."),
        QMessageBox::NoButton, nullptr);
    box.addButton(QStringLiteral("Proceed Anyway"), QMessageBox::AcceptRole);
    QPushButton* abort = box.addButton(QStringLiteral("Abort (Recommended)"), QMessageBox::RejectRole);
    box.setDefaultButton(abort);
    // The box may be the only window left open for a while: closing the others must not quit.
    const bool quitOnLastWindowClosed = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    box.exec();
    QApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
    return box.clickedButton() != abort;
}

QWebEnginePage* ClientWebPage::createWindow(WebWindowType /*type*/) {
    auto* window = new ClientGLWidget(false);
    ClientCanvasView* canvasView = window->webView();
    auto* webView = canvasView ? qobject_cast<ClientWebView*>(canvasView->viewWidget()) : nullptr;
    if (!webView) {
        WEK_LOG(wek::WEK_LOG_ERROR, logName() << ": New window has no web view");
        delete window;
        return nullptr;
    }
    // The page loads nothing of its own: the engine puts the opened window's contents into it and
    // navigates them to the address the page asked for. A load of this page's address started
    // here would be dropped with the replaced contents, and while it was under way the window's
    // own navigation now and then never reached the server (the window never registered).
    ClientWebPage* page = webView->newPage();
    QObject::connect(page, &QWebEnginePage::loadFinished, window, &ClientGLWidget::loadFinished);
    webView->setAttribute(Qt::WA_DeleteOnClose);
    return page;
}

void ClientWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel /*level*/, const QString& message,
                                             int /*lineNumber*/, const QString& /*sourceID*/) {
    const std::string line = logName() + ":JS:" + message.toStdString();
    if (wek::g_commandLine.logJavaScript)
        wek::WekLogger::logComp(wek::WEK_LOG_INFORMATION, wek::WEK_COMP_JS, line);
    else
        wek::WekLogger::logComp(wek::WEK_LOG_DEBUG, wek::WEK_COMP_JS, line);
}
