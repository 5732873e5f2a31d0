// ClientProtocolHandler.cpp

#include "ClientProtocolHandler.h"

#include <QUrlQuery>
#include <initializer_list>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>

#include "ClientSessionState.h"
#include "WekLogger.h"

namespace {

ClientProtocolHandler* s_protocolHandler = nullptr;
// The main-frame navigation the page policy accepted, waiting for its request.
QUrl s_acceptedNavigation;

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// Reads `key` from `query` and takes it out; false when absent.
bool takeItem(QUrlQuery& query, const char* key, std::string& value) {
    const QString name = QLatin1String(key);
    if (!query.hasQueryItem(name)) return false;
    value = utf8(query.queryItemValue(name, QUrl::PrettyDecoded));
    query.removeAllQueryItems(name);
    return true;
}

// A user name of the link (under the first of `keys` it has), stored with `store`. `other` tells
// whether it differs from the one before (`current`): the password held is then not its own.
struct LinkUser {
    bool given = false;
    bool other = false;
};
LinkUser takeUser(QUrlQuery& query, std::initializer_list<const char*> keys, std::string (*current)(),
                  void (*store)(std::string)) {
    LinkUser result;
    std::string user;
    for (const char* key : keys) {
        result.given = takeItem(query, key, user);
        if (result.given) break;
    }
    if (!result.given) return result;
    result.other = user != current();
    store(std::move(user));
    return result;
}

// A password travels on only where neither the broker link nor the page it leads to is plain.
// True when it stored one.
bool takePassword(QUrlQuery& query, const char* key, bool httpsTarget, void (*store)(std::string)) {
    std::string value;
    if (!takeItem(query, key, value)) return false;
    if (brokerConnectionSecure() && httpsTarget) {
        wek::WekLogger::debug(std::string(key) == "password" ? "Setting user password in query"
                                                             : "Setting broker password");
        store(value);
        return true;
    }
    if (brokerConnectionSecure())
        wek::WekLogger::error(std::string("Broker URL defines '") + key +
                              "' parameter for an http target, which only an https target receives.");
    else
        wek::WekLogger::error(std::string("Broker URL defines '") + key +
                              "' parameter, which is only accepted over https client/broker connection.");
    wek::WekLogger::error(std::string("Ignoring '") + key + "' parameter.");
    return false;
}

}  // namespace

const char* const ClientProtocolHandler::kScheme = "vlm";

ClientProtocolHandler::ClientProtocolHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_scheme(QByteArray(kScheme)) {
    m_scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                      QWebEngineUrlScheme::ViewSourceAllowed |
                      QWebEngineUrlScheme::ContentSecurityPolicyIgnored | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(m_scheme);
}

ClientProtocolHandler::~ClientProtocolHandler() = default;

void ClientProtocolHandler::inializeInstance() {
    if (!s_protocolHandler) s_protocolHandler = new ClientProtocolHandler();
}

ClientProtocolHandler* ClientProtocolHandler::instance() {
    return s_protocolHandler;
}

void ClientProtocolHandler::install(QWebEngineProfile* profile) {
    const QByteArray scheme(kScheme);
    // The engine answers every installation, even of the handler a profile already holds, by
    // replacing the network request factories of the whole profile: a navigation of another view
    // that was let through and has not sent its request yet is then lost without an error.
    if (!s_protocolHandler || profile->urlSchemeHandler(scheme) == s_protocolHandler) return;
    profile->installUrlSchemeHandler(scheme, s_protocolHandler);
    wek::WekLogger::trace(std::string("ClientProtocolHandler installed for '") + kScheme + "'");
}

void ClientProtocolHandler::markAcceptedNavigation(const QUrl& url) {
    s_acceptedNavigation = url;
}

void ClientProtocolHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    wek::WekLogger::debug(std::string("ClientProtocolHandler called for '") + kScheme + "'");
    const QByteArray method = job->requestMethod();
    const QUrl url = job->requestUrl();
    if (!isValidUrl(url)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (method != QByteArrayLiteral("GET")) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (!s_acceptedNavigation.isEmpty() && url == s_acceptedNavigation) {
        s_acceptedNavigation = QUrl();
        job->redirect(processServerUrl(url));
        return;
    }
    job->redirect(targetUrl(url));
}

bool ClientProtocolHandler::isValidUrl(const QUrl& url) {
    // Port 0 names no server: the target would silently take the scheme's default.
    if (!url.isValid() || url.port() == 0) {
        wek::WekLogger::error("ProtocolHandler: Invalid URL '" + cleanedURLString(url) + "'");
        return false;
    }
    if (url.scheme() != QLatin1String(kScheme)) {
        wek::WekLogger::error("ProtocolHandler: Unsupported scheme '" + cleanedURLString(url) + "'");
        return false;
    }
    // A link without a host names no server: its target would have none either, and the web
    // engine reads such a target ("https:10.0.0.5:8443/p", of "vlm:10.0.0.5:8443/p") as an
    // address of a host after all. From the desktop the same link reaches no server either.
    if (url.host().isEmpty()) {
        wek::WekLogger::error("ProtocolHandler: Invalid URL '" + cleanedURLString(url) + "'");
        return false;
    }
    return true;
}

QUrl ClientProtocolHandler::targetUrl(const QUrl& url) {
    QUrl target;
    target.setHost(url.host(QUrl::FullyDecoded), QUrl::DecodedMode);
    target.setPath(url.path(QUrl::FullyDecoded), QUrl::DecodedMode);
    if (url.port() > 0) target.setPort(url.port());
    if (QUrlQuery(url).hasQueryItem(QStringLiteral("secure")))
        target.setScheme(QStringLiteral("https"));
    else
        target.setScheme(target.port() == 80 ? QStringLiteral("http") : QStringLiteral("https"));
    return target;
}

QUrl ClientProtocolHandler::processServerUrl(const QUrl& url) {
    const QUrl target = targetUrl(url);
    wek::WekLogger::trace("ClientProtocolHandler created URL " + cleanedURLString(target));
    QUrlQuery query(url);
    std::string value;
    // A password held is its user's: a link naming another user (or broker user) takes none of it.
    const LinkUser user = takeUser(query, {"user", "username"}, getSessionUser, setCurrentUsername);
    const LinkUser brokerUser = takeUser(query, {"broker-user"}, getBrokerUser, setBrokerUsername);
    const bool httpsTarget = target.scheme() == QLatin1String("https");
    const bool passwordGiven = takePassword(query, "password", httpsTarget, setCurrentPassword);
    if (user.other && !passwordGiven) setCurrentPassword(std::string());
    // Credentials in the link are the target's; the stored ones stay with their own server.
    if (user.given || passwordGiven) setLinkCredentialsOrigin(target, user.given, passwordGiven);
    const bool brokerPasswordGiven = takePassword(query, "broker-password", httpsTarget, setBrokerPassword);
    if (brokerUser.other && !brokerPasswordGiven) setBrokerPassword(std::string());
    if (takeItem(query, "ignoreSSLError", value))
        wek::WekLogger::warning(
            "Ignoring 'ignoreSSLError' in a link: certificate errors are ignored only with the setting "
            "Client.IgnoreCertificateError");
    const bool global = takeItem(query, "global", value);
    if (global) {
        setBrokerUsername(getSessionUser());
        // A password of another origin (the stored one of the files' server) is not the broker's.
        setBrokerPassword(passwordGiven || credentialsBelongToBroker() ? getSessionPassword()
                                                                       : std::string());
    }
    // Broker credentials in the link belong to the broker whose page followed it.
    if (brokerUser.given || brokerPasswordGiven || global)
        setLinkBrokerCredentialsOrigin(brokerUser.given || global, brokerPasswordGiven || global);
    return target;
}
