// ClientWebPage.h
//
// The web page behind every web view of the shell (a view makes a new one for each page it
// loads). It decides which navigations the browser may follow: pages of the connection broker
// while the broker service is in use, and pages of the current session server. It hands the
// session over from the broker to the server the broker chose, keeps the session's secure flag
// and server port (wek::SessionValues), and shows or hides the canvas window that owns its view.
// It also answers certificate errors, opens the windows the page asks for (one canvas window per
// extra screen), forwards the page's console output to the log and writes the broker address
// into the web client page.
//
// Policy beyond the plain host test:
// - only a refused main-frame navigation hides the window, and never the program's main window,
//   which stays on the page it shows (hidden, it would leave the program running with nothing on
//   screen); a refused frame inside a page is refused silently (an embedded widget of another
//   host must not hide the remote desktop);
// - once an https page of the server was accepted, plain http navigations to that server's host
//   are refused while the session stays secure (the native connections would otherwise carry the
//   session cookie and CSRF token in clear);
// - the certificate warning names the host whose certificate failed.
//
// Thread: the user-interface thread (the engine calls every override there). Ownership: the view
// creates the page with itself as parent. URLs reach the log only as cleanedURLString gives them.

#ifndef CLIENTWEBPAGE_H
#define CLIENTWEBPAGE_H

#include <QUrl>
#include <QWebEnginePage>

class ClientGLWidget;
class ClientWebView;
class QWebEngineProfile;

class ClientWebPage : public QWebEnginePage {
public:
    // A page on `profile` with `parent`; `index` is the owning view's index and names the page in
    // the log ("WebPage_<index>").
    ClientWebPage(int index, QWebEngineProfile* profile, QObject* parent);
    ~ClientWebPage() override;

    // Tells the web client page where to return to the broker and how long to retry.
    void setBrokerUrlInWebClient(const QUrl& url);

    int index() const { return m_index; }

    // Forgets the secure server host remembered for the downgrade rule (program start state).
    static void resetSecureServerHost();

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;
    bool certificateError(const QWebEngineCertificateError& error) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    // The view of the page when it is a shell view.
    ClientWebView* clientView() const;
    // The canvas widget that owns the view, null when there is none (or the view is shutting
    // down).
    ClientGLWidget* owningWindow() const;
    void showOwningWindow();
    void hideOwningWindow();
    // The server check and acceptance (a server page, or a refusal).
    bool acceptServerPage(const QUrl& url, bool isMainFrame);
    // "WebPage_<index>".
    std::string logName() const;

    int m_index;
};

#endif  // CLIENTWEBPAGE_H
