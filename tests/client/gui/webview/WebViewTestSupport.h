// WebViewTestSupport.h
//
// Helpers for tests that drive the real web engine: waiting on a condition while the event loop
// runs, loading a page and waiting for its end, evaluating a script, answering the next message
// box, and a page whose policy operations the test may call directly. Everything runs on the
// test's (user-interface) thread.

#ifndef VELMORA_TEST_WEBVIEWTESTSUPPORT_H
#define VELMORA_TEST_WEBVIEWTESTSUPPORT_H

#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineCertificateError>
#include <functional>
#include <memory>
#include <string>

#include "ClientWebPage.h"

class ClientGLWidget;
class ClientWebView;
class QWebEnginePage;

namespace wektest {

// The limit of every wait; the engine starts slowly on a loaded machine.
constexpr int kWaitMs = 60000;

// Runs the event loop until `condition` holds or the limit passed; the condition's last value.
bool waitFor(const std::function<bool()>& condition, int limitMs = kWaitMs);
// Loads `url` into the view and waits for the page's loadFinished; its result (false after the
// limit).
bool loadAndWait(ClientWebView& view, const QUrl& url);
// The result of `script` in `page` (invalid after the limit).
QVariant evaluate(QWebEnginePage* page, const QString& script);
// The view a canvas widget built.
ClientWebView* viewOf(ClientGLWidget& window);

// Answers the next application-modal message box by clicking the button with `buttonText` and
// records what the box showed.
class MessageBoxAnswer {
public:
    explicit MessageBoxAnswer(const QString& buttonText);
    bool answered() const { return m_answered; }
    QString title;
    QString text;
    QString defaultButton;
    // The application's quit-on-last-window-closed setting while the box was open.
    bool quitOnLastWindowClosed = true;

private:
    void poll();
    QString m_buttonText;
    bool m_answered = false;
    std::unique_ptr<QTimer> m_timer;
};

// A page whose policy operations the test calls directly.
class PolicyPage : public ClientWebPage {
public:
    using ClientWebPage::ClientWebPage;
    bool navigate(const QUrl& url, bool isMainFrame = true) {
        return acceptNavigationRequest(url, NavigationTypeLinkClicked, isMainFrame);
    }
    bool answerCertificate(const QWebEngineCertificateError& error) { return certificateError(error); }
    void console(const QString& message) {
        javaScriptConsoleMessage(InfoMessageLevel, message, 1, QString());
    }
};

}  // namespace wektest

#endif  // VELMORA_TEST_WEBVIEWTESTSUPPORT_H
