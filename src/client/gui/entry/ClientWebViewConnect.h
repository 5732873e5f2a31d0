// ClientWebViewConnect.h
//
// The connect view: the web view of the main window. It decides what the window shows first (the
// configured server, the configured broker, or the connect dialog), loads every address accepted
// for connection and, after each finished load, classifies the page and acts on it: it goes back
// to the broker or the dialog for a page that is not the server's, or ends the program (-4) when
// a configured server leads elsewhere and no broker is used; it fills (and on the first start
// submits) the server's sign-in form; it signs into the broker; it hands the single-use js-bridge
// nonce to pages of the session server's origin only; and it reads the page's CSRF token into the
// native client. The page's HTML (handleHTML) tells whether the address is a compatible server.
//
// User-interface thread only; script results arrive there too. Log lines begin with
// "WebViewCnct_<index>: "; addresses only as cleanedURLString gives them; credentials, the
// nonce and the token are never logged.

#ifndef CLIENTWEBVIEWCONNECT_H
#define CLIENTWEBVIEWCONNECT_H

#include <QString>
#include <QUrl>
#include <string>

#include "ClientWebView.h"

class ConnectDialog;

class ClientWebViewConnect : public ClientWebView {
    Q_OBJECT

public:
    // Builds the view, then: with neither a configured server nor a broker, creates the connect
    // dialog (shown later by the program entry); else starts loading the configured server, or
    // the broker.
    ClientWebViewConnect(QWidget* parent, ClientGLWidget* canvas, int index);
    ~ClientWebViewConnect() override;

    // The connect dialog; null unless neither a server nor a broker is configured. Owned.
    ConnectDialog* m_connectDialog = nullptr;

    // The last page recognised as a compatible server page (tests).
    const QUrl& serverPageUrl() const { return m_serverPageUrl; }

signals:
    void acceptConnect(QUrl& url);

public slots:
    void handleHTML(QString html);
    void handleLoadStarted() override;
    void handleLoadFinished(bool ok) override;
    void accepted(QUrl& url);
    void rejected();

private:
    std::string prefix() const;
    // The common steps after a finished load (loaded or failed).
    void finishPage(const QUrl& url, bool signIn, bool mainPage);
    // Fills (and on the first start submits) the server's sign-in form of the page at `url` with
    // the user's credentials, only when the page has the origin they were given for
    // (credentialsBelongTo); otherwise fills nothing and logs why (never the values).
    void fillServerSignIn(const QUrl& url);
    void readCsrfToken();
    void handNonce(const QUrl& url);
    void reopenDialog(const QString& message, const QUrl& address);

    QUrl m_serverPageUrl;
};

// Whether `url` has the session server's scheme, host and port (default ports filled in).
bool isSessionServerOrigin(const QUrl& url);

#endif  // CLIENTWEBVIEWCONNECT_H
