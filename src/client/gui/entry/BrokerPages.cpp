// BrokerPages.cpp
//
// The broker's settings and page tests; the sign-in itself is in BrokerSignIn.cpp.

#include <QUrlQuery>

#include "BrokerSignIn.h"
#include "ClientSessionState.h"
#include "WekCompToken.h"

wek::ConfigStringValue s_leoBrokerFieldUserName("Client.Broker.Leostream.UserNameField", "user",
                                                wek::CONF_FLAG_DECLARED, wek::WEK_COMP_BROKER_PAGE);
wek::ConfigStringValue s_leoBrokerFieldPassword("Client.Broker.Leostream.PasswordNameField", "password",
                                                wek::CONF_FLAG_DECLARED, wek::WEK_COMP_BROKER_PAGE);
wek::ConfigStringValue s_leoBrokerElementSubmit("Client.Broker.Leostream.SubmitName", "submit",
                                                wek::CONF_FLAG_DECLARED, wek::WEK_COMP_BROKER_PAGE);
wek::ConfigBoolValue s_leoBrokerUseGetByName("Client.Broker.Leostream.UseGetByName", true,
                                             wek::CONF_FLAG_DECLARED, wek::WEK_COMP_BROKER_PAGE);

namespace {

bool s_varsRegistered = false;

// The scheme's port when the URL names none.
int effectivePort(const QUrl& url) {
    return url.port(url.scheme() == QLatin1String("https")  ? 443
                    : url.scheme() == QLatin1String("http") ? 80
                                                            : -1);
}

// A page of the broker itself: the broker host test of the session state, and the broker
// address's scheme and port as well (the host alone would let another scheme or port of that
// host receive the broker password).
bool onBrokerOrigin(const QUrl& url) {
    if (!isBrokerHost(url)) return false;
    const QUrl& broker = getBrokerURL();
    return url.scheme() == broker.scheme() && effectivePort(url) == effectivePort(broker);
}

}  // namespace

void registerVars() {
    if (s_varsRegistered) return;
    s_varsRegistered = true;
    s_leoBrokerFieldUserName.ensureRegistered();
    s_leoBrokerFieldPassword.ensureRegistered();
    s_leoBrokerElementSubmit.ensureRegistered();
    s_leoBrokerUseGetByName.ensureRegistered();
}

bool isBrokerSignInLeostream(const QUrl& url) {
    if (!onBrokerOrigin(url)) return false;
    if (QUrlQuery(url).hasQueryItem(QStringLiteral("r"))) return false;
    const QString path = url.path(QUrl::FullyDecoded);
    return path.isEmpty() || path == QLatin1String("/");
}

bool isBrokerSignOutLeostream(const QUrl& url) {
    return onBrokerOrigin(url) &&
           url.path(QUrl::FullyDecoded).contains(QLatin1String("logout"), Qt::CaseSensitive);
}

bool isBrokerMainPageLeostream(const QUrl& url) {
    return onBrokerOrigin(url) &&
           url.path(QUrl::FullyDecoded).contains(QLatin1String("server.pl"), Qt::CaseSensitive);
}

bool isBrokerSignIn(const QUrl& url) {
    return isBrokerSignInLeostream(url);
}
bool isBrokerSignOut(const QUrl& url) {
    return isBrokerSignOutLeostream(url);
}
bool isBrokerMainPage(const QUrl& url) {
    return isBrokerMainPageLeostream(url);
}
