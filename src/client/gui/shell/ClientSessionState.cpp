// ClientSessionState.cpp

#include "ClientSessionState.h"

#include <QUrlQuery>

#include "AddressLogPath.h"
#include "ClientConfigKeys.h"
#include "ConfiguredCredentials.h"
#include "NativeClient.h"
#include "SessionValues.h"
#include "StartingCredentials.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace {

// Components of broker lines: session management, the Qt shell and the broker page bit.
constexpr std::uint64_t kBrokerLogComponents = wek::WEK_COMP_SMGNT | wek::WEK_COMP_QTGUI | (1ULL << 40);

// Placeholder written in place of a user name or password.
const QString kHiddenValue = QStringLiteral("-----");

// The pages of the server that are never broker pages, even on the broker's host.
const char* const kServerPages[] = {"signin.html", "signout.html", "velmora.html"};

struct SessionState {
    std::string currentUsername;
    std::string currentPassword;
    std::string currentBrokerUsername;
    std::string currentBrokerPassword;
    // Set while the user's credentials came with a link: they belong to the link's target.
    bool credentialsFromLink = false;
    QUrl linkCredentialsOrigin;
    // Otherwise they belong to the server address this run was started for (StartingCredentials):
    // whether one was named, and its origin (empty when it was not valid).
    bool startOriginNamed = false;
    QUrl startOrigin;
    // The origin the broker credentials belong to: the address the files name for the stored ones,
    // the broker whose page followed a link for those the link gave (empty: none).
    QUrl brokerCredentialsOrigin;
    QUrl sessionServerURL;
    QUrl configuredServerURL;
    bool serverURLConfigured = false;
    QUrl brokerURL;
    bool brokerServiceEnabled = false;
    bool connectedToBrokerService = false;
};

SessionState& state() {
    static SessionState record;
    return record;
}

void logNet(const std::string& text) {
    wek::WekLogger::logComp(wek::WEK_LOG_DEBUG, wek::WEK_COMP_NET, text);
}

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

std::string urlText(const QUrl& url) {
    return url.isEmpty() ? std::string() : utf8(url.toString());
}

// The port a URL reaches: its own, else the scheme's default; -1 for another scheme.
int effectivePort(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

}  // namespace

bool setValidatedURL(QString url, QUrl& result, QString& error) {
    error.clear();
    QUrl parsed(url, QUrl::TolerantMode);
    if (parsed.isEmpty()) return false;
    if (parsed.scheme().isEmpty()) {
        logNet("Defaulting URL to 'https://', please specify protocol next time.");
        const QString withScheme = QStringLiteral("https://") + url;
        QUrl second(withScheme, QUrl::TolerantMode);
        // A second pass that still finds no scheme would recurse without end: refuse it.
        if (second.scheme().isEmpty()) {
            error = QStringLiteral("Verify the address is a valid URL.");
            return false;
        }
        return setValidatedURL(withScheme, result, error);
    }
    const QString scheme = parsed.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        error = QStringLiteral("Only https and http URLs are supported.");
        return false;
    }
    // Setting a port or path forgets what the parser refused (a port past 65535 or with a sign, a
    // malformed host): the address is judged as given. Port 0 reaches no server either.
    if (!parsed.isValid() || parsed.port() == 0) {
        error = QStringLiteral("Verify the address is a valid URL.");
        return false;
    }
    if (parsed.port() < 1) parsed.setPort(scheme == QLatin1String("https") ? 443 : 80);
    if (parsed.path(QUrl::FullyDecoded).isEmpty()) parsed.setPath(QStringLiteral("/"));
    if (!parsed.isValid()) {
        error = QStringLiteral("Verify the address is a valid URL.");
        return false;
    }
    result = parsed;
    return true;
}

bool setValidatedURL(std::string url, std::string& result) {
    QUrl validated;
    QString error;
    if (!setValidatedURL(QString::fromStdString(url), validated, error)) {
        result.clear();
        return false;
    }
    result = utf8(validated.toString());
    return true;
}

std::string getSessionUser() {
    return state().currentUsername;
}
void setCurrentUsername(std::string name) {
    state().currentUsername = std::move(name);
}
std::string getSessionPassword() {
    return state().currentPassword;
}
void setCurrentPassword(std::string password) {
    state().currentPassword = std::move(password);
}
std::string getBrokerUser() {
    return state().currentBrokerUsername;
}
void setBrokerUsername(std::string name) {
    state().currentBrokerUsername = std::move(name);
}
std::string getBrokerPassword() {
    return state().currentBrokerPassword;
}
void setBrokerPassword(std::string password) {
    state().currentBrokerPassword = std::move(password);
}
bool getSessionIgnoreSSLErrors() {
    return wek::SessionValues::get().ignoreSSLErrors;
}
void setCurrentSessionIgnoreSSLErrorFlag(bool ignore) {
    wek::SessionValues::setIgnoreSSLErrors(ignore);
}

bool isSameOrigin(const QUrl& a, const QUrl& b) {
    if (a.isEmpty() || b.isEmpty() || a.host().isEmpty()) return false;
    const int port = effectivePort(a);
    return port > 0 && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host(QUrl::FullyDecoded).compare(b.host(QUrl::FullyDecoded), Qt::CaseInsensitive) == 0 &&
           port == effectivePort(b);
}

QUrl credentialsOrigin() {
    const SessionState& s = state();
    if (s.credentialsFromLink) return s.linkCredentialsOrigin;
    if (s.serverURLConfigured) return s.configuredServerURL;
    // Only what the command line gave itself, with no address: for the server the user picks.
    if (!s.startOriginNamed) return s.sessionServerURL;
    // The broker this run was started for hands the session to a server of its choice.
    if (s.brokerServiceEnabled && isSameOrigin(s.brokerURL, s.startOrigin)) return s.sessionServerURL;
    // An address that could not be used at start-up keeps them: never one the connect dialog or
    // its history names instead.
    return s.startOrigin;
}

void setLinkCredentialsOrigin(const QUrl& target, bool userGiven, bool passwordGiven) {
    // Credentials of another server that the link did not replace do not travel on to its target.
    if (!isSameOrigin(target, credentialsOrigin())) {
        if (!userGiven) state().currentUsername.clear();
        if (!passwordGiven) state().currentPassword.clear();
    }
    state().credentialsFromLink = true;
    state().linkCredentialsOrigin = target;
}

bool credentialsBelongTo(const QUrl& page) {
    return isSameOrigin(page, credentialsOrigin());
}

bool credentialsBelongToBroker() {
    const SessionState& s = state();
    if (!s.brokerServiceEnabled) return false;
    if (s.credentialsFromLink) return isSameOrigin(s.linkCredentialsOrigin, s.brokerURL);
    if (s.serverURLConfigured) return isSameOrigin(s.configuredServerURL, s.brokerURL);
    // Only what the command line gave itself: for the server or broker the user picks.
    if (!s.startOriginNamed) return true;
    return isSameOrigin(s.startOrigin, s.brokerURL);
}

void setLinkBrokerCredentialsOrigin(bool userGiven, bool passwordGiven) {
    SessionState& s = state();
    // Broker credentials of another origin that the link did not replace stay behind.
    if (!isSameOrigin(s.brokerURL, s.brokerCredentialsOrigin)) {
        if (!userGiven) s.currentBrokerUsername.clear();
        if (!passwordGiven) s.currentBrokerPassword.clear();
    }
    s.brokerCredentialsOrigin = s.brokerURL;
}

bool brokerCredentialsBelongTo(const QUrl& page) {
    return isSameOrigin(page, state().brokerCredentialsOrigin);
}

bool hasBrokerCredentials() {
    return !state().currentBrokerUsername.empty() && !state().currentBrokerPassword.empty();
}

bool serverURLConfigured() {
    return state().serverURLConfigured;
}
bool brokerServiceEnabled() {
    return state().brokerServiceEnabled;
}
void setBrokerServiceEnabled() {
    state().brokerServiceEnabled = true;
}
bool connectedToBrokerService() {
    return state().connectedToBrokerService;
}

void resetCurrentSession() {
    resetCurrentSessionServer();
    resetCurrentSessionBroker();
}

void resetCurrentSessionServer() {
    logNet("Resetting current session server information");
    StartingCredentials start = StartingCredentials::decide(wek::g_commandLine, wek::g_configuredCredentials,
                                                            wek::s_username.get(), wek::s_password.get());
    state().currentUsername = std::move(start.user);
    state().currentPassword = std::move(start.password);
    state().credentialsFromLink = false;
    state().linkCredentialsOrigin = QUrl();
    state().startOriginNamed = start.originNamed;
    state().startOrigin = std::move(start.origin);
    wek::SessionValues::setIgnoreSSLErrors(wek::s_ignoreCertificateError.get());
    state().sessionServerURL = QUrl();
}

void resetCurrentSessionBroker() {
    wek::WekLogger::debug("Resetting current session broker information");
    state().currentBrokerUsername = wek::s_brokerUsername.get();
    state().currentBrokerPassword = wek::s_brokerPassword.get();
    // The stored ones belong to the address the files name, never to one the command line or the
    // connect dialog names instead; none when the files name no valid address.
    QUrl origin;
    QString error;
    setValidatedURL(QString::fromStdString(wek::g_configuredCredentials.serverAddress), origin, error);
    state().brokerCredentialsOrigin = origin;
}

bool setConfiguredServerURL(std::string url, std::string& error) {
    QString reason;
    if (!setValidatedURL(QString::fromStdString(url), state().configuredServerURL, reason)) {
        error = utf8(reason);
        return false;
    }
    state().serverURLConfigured = true;
    return true;
}

const QUrl& getConfiguredServerURL() {
    return state().configuredServerURL;
}
const QUrl& getSessionServerURL() {
    return state().sessionServerURL;
}
std::string getSessionServerURLString() {
    return urlText(state().sessionServerURL);
}
void setCurrentServerQUrl(QUrl url) {
    state().sessionServerURL = std::move(url);
}

bool setCurrentServerURL(QString url, QString& error) {
    if (!setValidatedURL(url, state().sessionServerURL, error)) return false;
    logNet("Setting current server URL " + cleanedURLString(state().sessionServerURL));
    wek::NativeClient::setServer(
        state().sessionServerURL.host(QUrl::FullyDecoded).toLocal8Bit().toStdString());
    return true;
}

bool setCurrentServerURL(std::string url, QString& error) {
    return setCurrentServerURL(QString::fromStdString(url), error);
}

bool setBrokerURL(std::string url) {
    if (url.empty()) return false;
    QString error;
    if (!setValidatedURL(QString::fromStdString(url), state().brokerURL, error)) {
        logNet("Error initializing broker URL '" + cleanedURLString(QUrl(QString::fromStdString(url))) +
               "', error '" + utf8(error) + "'");
        return false;
    }
    state().brokerServiceEnabled = true;
    logNet("Initialized broker URL '" + cleanedURLString(state().brokerURL) + "'");
    return true;
}

const QUrl& getBrokerURL() {
    return state().brokerURL;
}
std::string getBrokerURLString() {
    return urlText(state().brokerURL);
}

void setConnectedToBrokerService() {
    if (!state().connectedToBrokerService) wek::WekLogger::debug("Connected to broker service");
    state().connectedToBrokerService = true;
}

void setDisconnectedFromBrokerService() {
    if (state().connectedToBrokerService) logNet("Disconnected from broker service");
    state().connectedToBrokerService = false;
}

bool brokerConnectionSecure() {
    return state().brokerServiceEnabled && state().brokerURL.scheme() == QLatin1String("https");
}

bool isPathToSpecPage(std::string path, std::string page) {
    // The parent directory's text, ending in "/" (empty for a bare name), followed by the page.
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return parent + page == path;
}

bool isPathToSpecPage(const QUrl& url, std::string page) {
    return isPathToSpecPage(utf8(url.path(QUrl::FullyDecoded)), std::move(page));
}

bool isBrokerHost(const QUrl& url) {
    if (!state().brokerServiceEnabled) return false;
    bool serverPage = false;
    for (const char* page : kServerPages) serverPage = isPathToSpecPage(url, page) || serverPage;
    return state().brokerURL.host(QUrl::FullyDecoded) == url.host(QUrl::FullyDecoded) && !serverPage;
}

bool navigationRequestValidServer(const QUrl& url) {
    if (url.isEmpty()) return false;
    const QString serverHost = state().sessionServerURL.host(QUrl::FullyDecoded);
    if (serverHost == url.host(QUrl::FullyDecoded)) return true;
    logNet("Rejecting navigation.Url must be from sign - in host : '" + utf8(serverHost) + "'");
    return false;
}

bool navigationRequestValidBroker(const QUrl& url) {
    if (url.isEmpty()) return false;
    if (!isBrokerHost(url)) return false;
    wek::WekLogger::logComp(
        wek::WEK_LOG_DEBUG, kBrokerLogComponents,
        "Allowing navigation.  Url from broker server: " + utf8(state().brokerURL.host(QUrl::FullyDecoded)));
    return true;
}

std::string cleanedURLString(const QUrl& url) {
    QUrl cleaned;
    cleaned.setHost(url.host(QUrl::FullyDecoded), QUrl::DecodedMode);
    // Without a host read, a password typed before one stands in the path (AddressLogPath.h).
    const bool hostRead = url.isValid() && !url.host().isEmpty();
    const std::string path = wek::AddressLogPath::shown(hostRead, utf8(url.path(QUrl::FullyDecoded)),
                                                        utf8(url.query(QUrl::FullyDecoded)),
                                                        utf8(url.fragment(QUrl::FullyDecoded)));
    cleaned.setPath(QString::fromStdString(path), QUrl::DecodedMode);
    if (url.port() > 0) cleaned.setPort(url.port());
    const QUrlQuery given(url);
    QUrlQuery query;
    if (given.hasQueryItem(QStringLiteral("user")) || given.hasQueryItem(QStringLiteral("username")))
        query.addQueryItem(QStringLiteral("user"), kHiddenValue);
    if (given.hasQueryItem(QStringLiteral("secure")))
        cleaned.setScheme(QStringLiteral("https"));
    else
        cleaned.setScheme(cleaned.port() == 80 ? QStringLiteral("http") : QStringLiteral("https"));
    if (given.hasQueryItem(QStringLiteral("password")))
        query.addQueryItem(QStringLiteral("password"), kHiddenValue);
    cleaned.setQuery(query);
    return utf8(cleaned.toString());
}
