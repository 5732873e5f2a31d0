// ClientProtocolHandler.h
//
// The handler of the client's own URL scheme "vlm" inside the embedded browser. A `vlm` URL names
// a server like an http or https URL; its query may carry the user name, passwords and session
// flags. A GET for a `vlm` URL is redirected to the equivalent http or https URL, which never
// carries a query, user information or fragment.
//
// Credentials and flags of the query go into the session state only for the main-frame navigation
// that the page policy accepted and marked (markAcceptedNavigation); every other request for a
// `vlm` URL (an image, a script's fetch) is redirected without side effects. Passwords are kept
// only when both the broker connection and the target are https. Broker credentials of a link
// belong to the broker in use; its "global" copies the user's password to that broker only when
// the link gave it or it belongs to that broker (credentialsBelongToBroker). A link can never switch
// certificate checks off: its "ignoreSSLError" is ignored with a warning.
//
// One handler per process (inializeInstance, before the application object exists, since its
// constructor registers the scheme), installed on every web profile; never deleted. Thread: the
// user-interface thread. URLs reach the log only as cleanedURLString gives them.

#ifndef WEK_CLIENTPROTOCOLHANDLER_H
#define WEK_CLIENTPROTOCOLHANDLER_H

#include <QUrl>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;
class QWebEngineUrlRequestJob;

class ClientProtocolHandler : public QWebEngineUrlSchemeHandler {
public:
    // The scheme's name.
    static const char* const kScheme;

    explicit ClientProtocolHandler(QObject* parent = nullptr);
    ~ClientProtocolHandler() override;

    // Creates the process's handler once (no parent); registers the scheme.
    static void inializeInstance();
    // The process's handler, null before inializeInstance.
    static ClientProtocolHandler* instance();
    // Installs the process's handler for "vlm" on `profile`, once: a profile that holds it
    // already is left alone (its other views' navigations go on undisturbed). Nothing before
    // inializeInstance.
    static void install(QWebEngineProfile* profile);

    // The page policy marks the one main-frame `vlm` navigation it let through; the request for
    // exactly that URL applies the link's credentials and flags (once).
    static void markAcceptedNavigation(const QUrl& url);

    // Malformed URL: UrlNotFound; a method other than GET: RequestDenied; else a redirect.
    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // A valid URL of the scheme "vlm" (exact) with a host ("vlm://host/"; not "vlm:host:8443/"),
    // not one naming port 0; logs the reason of a refusal.
    static bool isValidUrl(const QUrl& url);
    // The http or https target of a `vlm` URL, storing its credentials and flags in the session.
    // A user name other than the session's without a password of its own empties the password;
    // a broker user name other than the session's broker user without a broker password of its
    // own empties the broker password (the broker's sign-in page is then left to the user).
    static QUrl processServerUrl(const QUrl& url);
    // The same target, without touching the session.
    static QUrl targetUrl(const QUrl& url);

private:
    QWebEngineUrlScheme m_scheme;
};

#endif  // WEK_CLIENTPROTOCOLHANDLER_H
