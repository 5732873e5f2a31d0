// ClientWebViewConnectLoad.cpp
//
// The connect view's decisions after a finished load and the scripts it runs in the page.

#include <QCoreApplication>
#include <QPointer>

#include "BrokerSignIn.h"
#include "ClientConfigKeys.h"
#include "ClientSessionState.h"
#include "ClientWebPage.h"
#include "ClientWebViewConnect.h"
#include "ConnectDialog.h"
#include "NativeClient.h"
#include "NativeClientServerProxy.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace {

// Exit code when a configured server address leads to a page that is not the server's.
constexpr int kNotServerExitCode = -4;

const char* const kFailedLoadMessage = "Can't connect.  Verify the server is reachable at this address.";

// Reads the page's CSRF meta element; null when the page has none.
const char* const kCsrfScript =
    "if (document.head.querySelector('meta[name=\"CSRFToken\"]')) {  "
    "document.head.querySelector('meta[name=\"CSRFToken\"]').content;}";

void logAuth(const std::string& text) {
    wek::WekLogger::logComp(wek::WEK_LOG_DEBUG, wek::WEK_COMP_AUTH, text);
}

}  // namespace

bool isSessionServerOrigin(const QUrl& url) {
    return isSameOrigin(url, getSessionServerURL());
}

void ClientWebViewConnect::handleLoadFinished(bool ok) {
    const QUrl url = currentPage() ? pageUrl() : getSessionServerURL();
    const bool signIn = isPathToSpecPage(url, "signin.html");
    const bool signOut = isPathToSpecPage(url, "signout.html");
    const bool mainPage = isPathToSpecPage(url, "velmora.html");
    const bool brokerHost = isBrokerHost(url);
    const bool brokerSignIn = isBrokerSignIn(url);
    const bool brokerSignOut = isBrokerSignOut(url);
    const bool lastWasMain = isPathToSpecPage(m_serverPageUrl, "velmora.html");

    const char* kind = signIn       ? " signin"
                       : signOut    ? " signout"
                       : mainPage   ? " main"
                       : brokerHost ? " broker"
                                    : " other";
    if (std::string(kind) == " other" && !navigationRequestValidServer(url)) {
        if (brokerServiceEnabled()) {
            resetCurrentSessionServer();
            WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": Page not from server, reconnecting to broker '"
                                                 << cleanedURLString(getBrokerURL()) << "'");
            QUrl broker = getBrokerURL();
            emit acceptConnect(broker);
            return;
        }
        if (serverURLConfigured()) {
            // A foreign page that the page policy refused leaves the page without an address:
            // the line then names the server that led there.
            const QUrl shown = url.isEmpty() ? getSessionServerURL() : url;
            WEK_LOG(wek::WEK_LOG_CRITICAL,
                    prefix() << ": Can't connect to server at '" << cleanedURLString(shown) << "'");
            QCoreApplication::exit(kNotServerExitCode);
            return;
        }
    }

    if (ok) {
        WEK_LOG(wek::WEK_LOG_DEBUG, prefix()
                                        << ": Loaded" << kind << " page '" << cleanedURLString(url) << "'");
        if (!wek::s_kioskMode.get() && (signIn || signOut || brokerSignIn || brokerSignOut)) {
            if (saveInitialPageParameter()) {
                WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": Saved initial page geometry");
            } else {
                WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": Reverting window to initial page geometry");
                resetWindowDimensions(brokerSignIn || signIn || brokerSignOut);
            }
        }
        if (currentPage()) {
            // The engine answers a pending request also when the page goes with the view, inside
            // the base's destructor: the guard names the base class, which is still whole then
            // (a pointer to this class would be cast from a half-destroyed object).
            QPointer<ClientWebView> self(this);
            currentPage()->toHtml([self](const QString& text) {
                if (self && !self->isShuttingDown()) emit self->html(text);
            });
        }
    } else {
        WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": Failed to load URL: '" << cleanedURLString(url) << "'");
        if (lastWasMain && (signIn || mainPage)) {
            WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": Reloading main page");
            m_serverPageUrl = QUrl();
        } else if (m_connectDialog) {
            logAuth(prefix() + ": Showing connect dialog: " + cleanedURLString(m_serverPageUrl) + " -> " +
                    cleanedURLString(url));
            m_connectDialog->hideSpinner();
            m_connectDialog->showMessage(QString::fromLatin1(kFailedLoadMessage));
            m_connectDialog->openURL(url);
        } else if (brokerServiceEnabled()) {
            WEK_LOG(wek::WEK_LOG_DEBUG,
                    prefix() << ": Reconnecting to broker '" << cleanedURLString(getBrokerURL()) << "'");
            QUrl broker = getBrokerURL();
            emit acceptConnect(broker);
            return;
        }
    }
    if (isShuttingDown()) return;
    finishPage(url, signIn, mainPage);
}

void ClientWebViewConnect::finishPage(const QUrl& url, bool signIn, bool mainPage) {
    if (signIn) fillServerSignIn(url);
    if (wek::s_kioskMode.get()) {
        runGuardedScript(QStringLiteral("$(\"#fullscreen\").hide();"));
        WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": Disabled fullscreen control on client web page "
                                             << cleanedURLString(pageUrl()));
    }
    if (mainPage) {
        if (brokerServiceEnabled()) {
            if (currentPage()) currentPage()->setBrokerUrlInWebClient(getBrokerURL());
        } else {
            WEK_LOG(wek::WEK_LOG_DEBUG,
                    "ClientDebug: Not setting broker URL in web client, broker service not enabled");
        }
    }
    readCsrfToken();
    if (isBrokerSignIn(url) && hasBrokerCredentials()) {
        // The broker credentials go only to the origin they belong to, whatever broker the
        // connect dialog or the command line picked.
        if (brokerCredentialsBelongTo(url)) {
            WEK_LOG(wek::WEK_LOG_DEBUG, "Signing into broker, user = " << getBrokerUser());
            signIntoBroker(this, getBrokerUser(), getBrokerPassword());
        } else {
            logAuth(prefix() + ": Not signing into the broker at " + cleanedURLString(url) +
                    ": the broker credentials were given for another origin");
        }
    }
    handNonce(url);
    requestJSTransparency();
    setDefaultWindowTitle(url);
    if (isFullScreenEnabled()) showFullScreenControls(false);
}

void ClientWebViewConnect::fillServerSignIn(const QUrl& url) {
    const std::string user = getSessionUser();
    const std::string password = getSessionPassword();
    if (user.empty() && password.empty()) return;
    // The credentials go only to the origin they were given for, wherever a link or a redirect led.
    if (!credentialsBelongTo(url)) {
        logAuth(prefix() + ": Not filling the sign-in form of " + cleanedURLString(url) +
                ": the credentials were given for another server");
        return;
    }
    if (!user.empty()) {
        logAuth(prefix() + ": Setting user name to " + user);
        setJSElementValueById("inputUsername", user, "inputPassword");
    }
    if (!password.empty()) {
        logAuth(prefix() + ": Setting user password");
        setJSElementValueById("inputPassword", password, "signin-btn");
    }
    if (!user.empty() && !password.empty() && (wek::g_firstStart.load() || brokerServiceEnabled())) {
        logAuth(prefix() + ": Submitting sign-in form");
        submitJSComponentById("signin-btn");
    }
}

void ClientWebViewConnect::readCsrfToken() {
    runGuardedScript(QString::fromLatin1(kCsrfScript), [](const QVariant& result) {
        wek::NativeClient::getInstance();
        if (!result.isValid() || result.isNull())
            wek::NativeClient::setCsrfToken(std::string());
        else
            wek::NativeClient::setCsrfToken(result.toString().toUtf8().toStdString());
    });
}

void ClientWebViewConnect::handNonce(const QUrl& url) {
    // The nonce admits one bridge connection: only a page of the session server gets it.
    if (!isSessionServerOrigin(url)) {
        WEK_LOG(wek::WEK_LOG_DEBUG, prefix() << ": No bridge nonce for a page outside the session server");
        return;
    }
    const std::string nonce = wek::NativeClient::updateCurrentNonce();
    runGuardedScript(QStringLiteral("gJSBridgeNonce=\"") + QString::fromStdString(nonce) +
                     QStringLiteral("\";"));
}
