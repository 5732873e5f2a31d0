// ClientWebViewFullScreen.cpp
//
// Full screen, kiosk mode, zoom, the saved window geometry and the window operations that act on
// the view and its canvas widget together.
//
// Full screen is done by the windows themselves: the page's own requests are answered by
// toggling the windows, and the page learns of the state through document.mozFullScreen and
// document.mozFullscreenElement, which the view sets. In full screen the page gets an exit button
// and a short hint, except in kiosk mode.

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

#include "ClientConfigKeys.h"
#include "ClientGLWidget.h"
#include "ClientWebPage.h"
#include "ClientWebView.h"
#include "PageScriptResults.h"
#include "WekLogger.h"

namespace {

// The window state of the first sign-in page, saved once per process.
struct InitialGeometry {
    bool saved = false;
    Qt::WindowFlags viewFlags;
    int width = 0;
    int height = 0;
    Qt::WindowFlags canvasFlags;
};
InitialGeometry s_initialGeometry;

// The window size after a sign-out.
constexpr int kSignedOutWidth = 780;
constexpr int kSignedOutHeight = 560;

// The full-screen controls: a round exit button, 42 x 42 pixels, waiting 84 pixels above the top
// edge; a pointer at the top edge brings it 300 % of its height (126 pixels) down, a pointer 126
// pixels or more below the top sends it back. The hint names the key filter's toggle and goes
// after 4 s.
constexpr int kExitButtonSize = 42;
constexpr int kExitButtonTop = 2 * kExitButtonSize;
constexpr int kExitButtonTravel = 3 * kExitButtonSize;

const char* const kStyleBase =
    "z-index: 2147483647; position: absolute; left: 50%; transform: translateX(-50%); "
    "font-family: Arial, sans-serif; font-size: 20px; background-color: rgba(51, 51, 51, 0.8); "
    "color: rgba(241, 241, 241, 1.0); ";
const char* const kStyleDialog = "top: 42px; padding: 16px 32px; pointer-events: none; ";
const char* const kStyleHidden = "display: none; ";
const char* const kStyleHighlight = "border: solid 2px; padding: 8px; ";

std::string buttonStyle() {
    return "box-sizing: border-box; top: -" + std::to_string(kExitButtonTop) +
           "px; width: " + std::to_string(kExitButtonSize) +
           "px; height: " + std::to_string(kExitButtonSize) +
           "px; border-width: 11px; border-style: solid; border-color: #333; border-radius: 100%; "
           "background: linear-gradient(-45deg, transparent 0%, transparent 46%, white 46%,  white 56%,transparent "
           "56%, transparent 100%), linear-gradient(45deg, transparent 0%, transparent 46%, white 46%,  white "
           "56%,transparent 56%, transparent 100%); background-color: #333; box-shadow: 0px 0px 5px 2px rgba(0, 0, "
           "0, 0.5); transition: all 0.3s ease; ";
}

std::string fullScreenControlsScript(bool showHint) {
    std::string script =
        "function __NativeClientFullScreenControl() {"
        "  this.destroy = function(id) {"
        "    let widget = document.getElementById(id);"
        "    if (widget) {"
        "      if (widget.timer) {"
        "        clearTimeout(widget.timer);"
        "      }"
        "      widget.remove();"
        "    }"
        "  };"
        "  this.destroy('__ncfsExitBtn');"
        "  this.exitBtn = document.createElement('button');"
        "  this.exitBtn.id = '__ncfsExitBtn';"
        "  this.exitBtn.style.cssText = '";
    script += kStyleBase;
    script += buttonStyle();
    script +=
        "';"
        "  document.body.appendChild(this.exitBtn);"
        "  this.exitBtn.addEventListener('click', function(e) {"
        "    document.documentElement.requestFullscreen();"
        "  });"
        "  this.dialog = document.createElement('span');"
        "  this.dialog.id = '__ncfsDialog';"
        "  this.dialog.style.cssText = '";
    script += kStyleBase;
    script += kStyleDialog;
    if (!showHint) script += kStyleHidden;
    script +=
        "';"
        "  this.dialog.innerHTML = 'Press <span id=\"__ncfsHighlight\">Ctrl + F11</span> to exit full screen';"
        "  this.dialog.timer = setTimeout(function() {"
        "    this.destroy('__ncfsDialog');"
        "  }.bind(this), 4000);"
        "  document.body.appendChild(this.dialog);"
        "  this.highlight = document.getElementById('__ncfsHighlight');"
        "  this.highlight.style.cssText = '";
    script += kStyleHighlight;
    script +=
        "';"
        "  this.mouseMoveHandler = function(e) {"
        "    if (e.clientY === 0) {"
        "      this.destroy('__ncfsDialog');"
        "      this.exitBtn = document.getElementById('__ncfsExitBtn');"
        "      if (this.exitBtn) {"
        "        setTimeout(function() { this.exitBtn.style.transform = 'translate(-50%, 300%)' }.bind(this), 0);"
        "        if (this.exitBtn.timer) {"
        "          clearTimeout(this.exitBtn.timer);"
        "        }"
        "        this.exitBtn.timer = setTimeout(function() {"
        "          this.exitBtn.style.transform = 'translate(-50%, -300%)';"
        "        }.bind(this), 4000);"
        "      }"
        "    } else if (e.clientY >= ";
    script += std::to_string(kExitButtonTravel);
    script +=
        ") {"
        "      this.exitBtn = document.getElementById('__ncfsExitBtn');"
        "      if (this.exitBtn.timer) {"
        "        clearTimeout(this.exitBtn.timer);"
        "      }"
        "      setTimeout(function() { this.exitBtn.style.transform = 'translate(-50%, -300%)' }.bind(this), 0);"
        "    }"
        "  }.bind(this);"
        "  document.addEventListener('mousemove', this.mouseMoveHandler);"
        "};"
        "var __NCFSControl = new __NativeClientFullScreenControl();";
    return script;
}

const char* const kRemoveControlsScript =
    "(function () {"
    "  if (__NCFSControl) {"
    "    __NCFSControl.destroy('__ncfsDialog');"
    "    __NCFSControl.destroy('__ncfsExitBtn');"
    "    document.removeEventListener('mousemove', __NCFSControl.mouseMoveHandler);"
    "    delete __NCFSControl;"
    "    delete __NativeClientFullScreenControl;"
    "  }"
    "})();";

// Window flags not saved yet (the value every saved-flags field starts with).
bool flagsSaved(Qt::WindowFlags flags) {
    return flags != Qt::WindowFlags(QFlag(-1));
}
bool flagsSaved(int flags) {
    return flags != -1;
}

// Lays the view out over its canvas window again (a child's window state changes move nothing).
void fitIntoCanvas(QWidget* view, QWidget* canvas) {
    if (view->isWindow() || !canvas || !canvas->layout()) return;
    canvas->layout()->invalidate();
    canvas->layout()->activate();
}

QSize screenSizeOf(QWidget* widget) {
    QScreen* screen = widget->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

}  // namespace

void ClientWebView::enableFullScreen() {
    WEK_LOG(wek::WEK_LOG_DEBUG, "ClientDebug: "
                                    << "enableFullScreen()");
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Enable FullScreen");
    setJSFullScreenProperty(true);
    m_fullScreenEnabled = true;
    m_savedWindowFlags = windowFlags();
    m_savedGeometry = saveGeometry();
    if (m_glWidget) {
        m_glWidget->m_savedWindowFlags = static_cast<int>(m_glWidget->windowFlags());
        m_glWidget->m_savedGeometry = m_glWidget->saveGeometry();
    }
    QWebEngineView::showFullScreen();
    if (m_glWidget) m_glWidget->showFullScreen();
    updateZoomFactor();
    showFullScreenControls(true);
}

void ClientWebView::disableFullScreen() {
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Disable FullScreen");
    setJSFullScreenProperty(false);
    m_fullScreenEnabled = false;
    // The view inside its canvas window is laid out by the window: the flags and geometry saved
    // while it had no window yet (kiosk mode enters full screen in the constructor) would tear it
    // out of the window, and a restored child geometry would leave it off the window's area.
    if (isWindow()) {
        // Only what entering full screen saved is restored: never the "nothing saved" marker.
        if (flagsSaved(m_savedWindowFlags)) QWebEngineView::setWindowFlags(m_savedWindowFlags);
        restoreGeometry(m_savedGeometry);
    }
    if (m_glWidget) {
        if (flagsSaved(m_glWidget->m_savedWindowFlags))
            m_glWidget->setWindowFlags(Qt::WindowFlags(QFlag(m_glWidget->m_savedWindowFlags)));
        m_glWidget->restoreGeometry(m_glWidget->m_savedGeometry);
    }
    QWebEngineView::showNormal();
    if (m_glWidget) m_glWidget->showNormal();
    fitIntoCanvas(this, m_glWidget);
    updateZoomFactor();
    hideFullScreenControls();
}

void ClientWebView::acceptFullScreen(QWebEngineFullScreenRequest request) {
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": FullScreen Change Request");
    setJSFullScreenProperty(!m_fullScreenEnabled);
    // The engine's own full-screen mode stays off: the windows do it.
    request.accept();
    request.reject();
    if (m_fullScreenEnabled)
        disableFullScreen();
    else
        enableFullScreen();
}

void ClientWebView::setJSFullScreenProperty(bool on) {
    const QString script =
        QStringLiteral("document.mozFullScreen = %1;\ndocument.mozFullscreenElement = %2;\n")
            .arg(on ? QStringLiteral("true") : QStringLiteral("false"),
                 on ? QStringLiteral("document.body") : QStringLiteral("null"));
    runGuardedScript(script, [](const QVariant&) {});
}

void ClientWebView::showFullScreenControls(bool showHint) {
    WEK_LOG(wek::WEK_LOG_DEBUG, "ClientDebug: "
                                    << "showFullScreenControls()");
    if (wek::s_kioskMode.get()) return;
    m_fullScreenControlsShown = true;
    runGuardedScript(QString::fromStdString(fullScreenControlsScript(showHint)));
}

void ClientWebView::hideFullScreenControls() {
    WEK_LOG(wek::WEK_LOG_DEBUG, "ClientDebug: "
                                    << "hideFullScreenControls()");
    if (!m_fullScreenControlsShown) {
        WEK_LOG(wek::WEK_LOG_DEBUG, "ClientDebug: "
                                        << "fullscreencontrols not enabled.");
        return;
    }
    runGuardedScript(QString::fromLatin1(kRemoveControlsScript));
}

void ClientWebView::updateZoomFactor() {
    // The zoom is the page's: without a page there is nothing to scale (asking the base view for
    // its zoom would create a page of its own).
    ClientWebPage* page = currentPage();
    if (!page) return;
    if (!m_fullScreenEnabled) {
        page->setZoomFactor(1.0);
        return;
    }
    // Without the canvas widget (shutting down) there is no frame size to go by.
    if (!m_glWidget) return;
    const QSize frame(m_glWidget->lastFrameWidth(), m_glWidget->lastFrameHeight());
    page->setZoomFactor(fullScreenZoom(screenSizeOf(this), frame));
}

bool ClientWebView::saveInitialPageParameter() {
    if (s_initialGeometry.saved) return false;
    WEK_LOG(wek::WEK_LOG_TRACE, logName() << ": Saving initial geometry");
    s_initialGeometry.viewFlags = windowFlags();
    s_initialGeometry.width = width();
    s_initialGeometry.height = height();
    s_initialGeometry.canvasFlags = m_glWidget ? m_glWidget->windowFlags() : Qt::WindowFlags();
    s_initialGeometry.saved = true;
    return true;
}

void ClientWebView::resetWindowDimensions(bool restoreSaved) {
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Setting screen to initial size");
    setJSFullScreenProperty(false);
    m_fullScreenEnabled = false;
    QWebEngineView::showNormal();
    if (m_glWidget) m_glWidget->showNormal();
    updateZoomFactor();
    hideFullScreenControls();
    // Before the first sign-in page saved them there are no flags to go back to (empty flags would
    // turn the window into a hidden plain widget) and no saved size (the sign-out size stands in).
    if (s_initialGeometry.saved) {
        QWebEngineView::setWindowFlags(s_initialGeometry.viewFlags);
        if (m_glWidget) m_glWidget->setWindowFlags(s_initialGeometry.canvasFlags);
    }
    int width = kSignedOutWidth;
    int height = kSignedOutHeight;
    if (restoreSaved && s_initialGeometry.saved) {
        width = s_initialGeometry.width;
        height = s_initialGeometry.height;
        WEK_LOG(wek::WEK_LOG_DEBUG, "ClientDebug: " << logName() << ": Setting window to saved values "
                                                    << width << "x" << height);
    } else {
        WEK_LOG(wek::WEK_LOG_DEBUG,
                "ClientDebug: " << logName() << ": Setting window to defaulted setting (signout)");
    }
    QWebEngineView::resize(width, height);
    if (m_glWidget) m_glWidget->resize(width, height);
}

void ClientWebView::redrawWindow() {
    if (m_isShuttingDown) return;
    if (m_fullScreenEnabled) {
        updateZoomFactor();
        return;
    }
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Redrawing window");
    QWebEngineView::hide();
    QWebEngineView::show();
    if (m_glWidget) m_glWidget->show();
    updateZoomFactor();
}

// --- Window operations on the view and then on the canvas widget -----------------------------

void ClientWebView::setWindowFlags(Qt::WindowFlags flags) {
    QWebEngineView::setWindowFlags(flags);
    if (m_glWidget) m_glWidget->setWindowFlags(flags);
}

void ClientWebView::showFullScreen() {
    QWebEngineView::showFullScreen();
    if (m_glWidget) m_glWidget->showFullScreen();
    updateZoomFactor();
}

void ClientWebView::showNormal() {
    QWebEngineView::showNormal();
    if (m_glWidget) m_glWidget->showNormal();
    updateZoomFactor();
}

void ClientWebView::showMaximized() {
    QWebEngineView::showMaximized();
    if (m_glWidget) m_glWidget->showMaximized();
    updateZoomFactor();
}

void ClientWebView::showMinimized() {
    QWebEngineView::showMinimized();
    if (m_glWidget) m_glWidget->showMinimized();
    updateZoomFactor();
}

void ClientWebView::show() {
    QWebEngineView::show();
    if (m_glWidget) m_glWidget->show();
    updateZoomFactor();
}

void ClientWebView::setMinimumSize(const QSize& size) {
    QWebEngineView::setMinimumSize(size);
    if (m_glWidget) m_glWidget->setMinimumSize(size);
}

void ClientWebView::setMinimumSize(int minw, int minh) {
    QWebEngineView::setMinimumSize(minw, minh);
    if (m_glWidget) m_glWidget->setMinimumSize(minw, minh);
}

void ClientWebView::setMaximumSize(const QSize& size) {
    QWebEngineView::setMaximumSize(size);
    if (m_glWidget) m_glWidget->setMaximumSize(size);
}

void ClientWebView::setMaximumSize(int maxw, int maxh) {
    QWebEngineView::setMaximumSize(maxw, maxh);
    if (m_glWidget) m_glWidget->setMaximumSize(maxw, maxh);
}

void ClientWebView::setWindowTitle(const QString& title) {
    QWebEngineView::setWindowTitle(title);
    if (m_glWidget) m_glWidget->setWindowTitle(title);
}

void ClientWebView::move(const QPoint& point) {
    QWebEngineView::move(point);
    if (m_glWidget) m_glWidget->move(point);
}

void ClientWebView::move(int x, int y) {
    QWebEngineView::move(x, y);
    if (m_glWidget) m_glWidget->move(x, y);
}

void ClientWebView::adjustSize() {
    QWebEngineView::adjustSize();
    if (m_glWidget) m_glWidget->adjustSize();
}

void ClientWebView::setFixedSize(int w, int h) {
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": SetFixedSize of window to: " << w << " x " << h);
    QWebEngineView::setFixedSize(w, h);
    if (m_glWidget) m_glWidget->setFixedSize(w, h);
}

void ClientWebView::resize(int w, int h) {
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Resize window to: " << w << " x " << h);
    QWebEngineView::resize(w, h);
    if (m_glWidget) m_glWidget->resize(w, h);
    if (m_fullScreenEnabled) {
        setJSFullScreenProperty(true);
        enableFullScreen();
    }
}
