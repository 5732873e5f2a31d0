// ClientWebView.h
//
// The embedded browser of every desktop window. Each canvas widget (ClientGLWidget) builds one
// view without parent and lays it over its whole area; the main window builds the connect view
// (a subclass), every screen window a plain view. The view chooses and configures the web
// profile (storage, cache, cookie policy, user agent, engine settings, the "vlm" scheme), loads
// each page through a new ClientWebPage (which decides the navigation policy), hands the server's
// session cookie to the native connections, accepts downloads, titles its window, offers the
// scripts that fill and submit forms, and shuts down in order.
//
// The class is split by what it handles:
//   ClientWebView.cpp            profile, storage, user agent, construction and destruction
//   ClientWebViewPage.cpp        page loading, cookies, downloads, titles, shut-down, clean-up
//   ClientWebViewScripts.cpp     form scripts and guarded script callbacks
//   ClientWebViewFullScreen.cpp  full screen, kiosk mode, zoom, window geometry and operations
//   ClientWebViewKeys.cpp        key filter and context menu
//   ClientWebViewGeometry.cpp    canvas rectangle and page-driven resizing
//
// Signals of each page are connected to the view's slots by their signature text, so a subclass
// that declares a slot of the same signature (handleLoadStarted(), handleLoadFinished(bool))
// receives the signal in place of the base slot.
//
// Thread: the user-interface thread only (Qt signals, engine callbacks, timers). A script
// callback that arrives after its view started shutting down, or after the view is gone, does
// nothing.
//
// Ownership: the canvas widget (or, for a screen window, the view itself through delete-on-close)
// owns the view; the view owns its pages and its timers. The default profile belongs to the
// engine; a private (off-the-record) profile lives as long as the process.
//
// Logging: lines begin with "WebView_<index>: ". URLs reach the log only as cleanedURLString
// gives them; the session cookie's value and the values of the form scripts are never logged.

#ifndef CLIENTWEBVIEW_H
#define CLIENTWEBVIEW_H

#include <QByteArray>
#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineView>
#include <functional>
#include <string>

#include "ClientCanvasView.h"
#include "ClientWebPage.h"

class ClientGLWidget;
class ImageResizeTimer;
class QContextMenuEvent;
class QNetworkCookie;
class QWebEngineCookieStore;
class QWebEngineDownloadItem;
class QWebEngineProfile;

class ClientWebView : public QWebEngineView, public ClientCanvasView {
    Q_OBJECT

public:
    // Builds the view for `glWidget` (may be null in tests) with the widget's instance number:
    // the profile and its storage, the user agent, the engine settings, the "vlm" scheme handler,
    // the application-wide event filter, the resize timer and the cookie capture; in kiosk mode
    // the view then enters full screen. No page is loaded.
    ClientWebView(QWidget* parent, ClientGLWidget* glWidget, int index);
    // Marks the view shutting down, stops its timers, releases its pages (so that their pending
    // script callbacks find the view shutting down) and disconnects the cookie capture.
    ~ClientWebView() override;

    // True when no server address is configured and the broker service is off: the user picks
    // the server in the connect dialog.
    static bool connectDialogEnabled();

    // The directory of the pages' web storage (and the engine's cache) when storage is
    // persistent: "velmora-client" in the user's data directory, which is $XDG_DATA_HOME when it
    // is an absolute path (with or without a trailing "/"), else ~/.local/share. The view makes
    // it when missing and keeps it owner-only (0700). A directory there that is a link, or that
    // belongs to another user, is not used: the view then runs without persistent storage (an
    // off-the-record profile) after a warning. No trailing "/".
    static std::string storageDirectory();

    // Loads `url` in a new ClientWebPage on the view's profile; the page it replaces is released.
    void loadPage(QUrl url);
    // A new ClientWebPage on the view's profile, connected as loadPage connects it, that loads
    // nothing: the page of a window that a page opens (the engine navigates it). Call it on a view
    // that shows no page yet; loadPage releases the page it replaces, this does not.
    ClientWebPage* newPage();
    // Title "<url> - Velmora Client <version>", behind the title warning when there is one; set
    // on the view and on the canvas widget.
    void setDefaultWindowTitle(const QUrl& url);

    // Form scripts, run in the current page without waiting for a result. Every argument is
    // escaped for a single-quoted script string. An element that the page lacks is left alone;
    // an empty focus id or name leaves the focus where it is. Values are never logged.
    void setJSElementValueById(std::string id, std::string value, std::string focusId);
    void setJSElementValueByName(std::string name, std::string value, std::string focusName);
    void submitJSComponentById(std::string id);
    void submitJSComponentByName(std::string name);

    // Runs `script` in the current page; `callback` (may be empty) gets the result on the
    // user-interface thread only while the view exists and is not shutting down. Nothing runs
    // without a page.
    void runGuardedScript(const QString& script, std::function<void(const QVariant&)> callback = {});

    // --- Full screen, kiosk mode and window geometry (ClientWebViewFullScreen.cpp) ---
    void enableFullScreen();
    void disableFullScreen();
    bool isFullScreenEnabled() const { return m_fullScreenEnabled; }
    void setJSFullScreenProperty(bool on);
    void showFullScreenControls(bool showHint);
    void hideFullScreenControls();
    void updateZoomFactor();
    // True on the first call in the process (saving the window state), false afterwards.
    bool saveInitialPageParameter();
    void resetWindowDimensions(bool restoreSaved);
    // Window operations on the view and then on the canvas widget.
    void setWindowFlags(Qt::WindowFlags flags);
    void showFullScreen();
    void showNormal();
    void showMaximized();
    void showMinimized();
    void show();
    void setMinimumSize(const QSize& size);
    void setMinimumSize(int minw, int minh);
    void setMaximumSize(const QSize& size);
    void setMaximumSize(int maxw, int maxh);
    void setWindowTitle(const QString& title);
    void move(const QPoint& point);
    void move(int x, int y);
    void adjustSize();
    void setFixedSize(int w, int h);
    void resize(int w, int h);

    // --- Canvas geometry and page-driven resizing (ClientWebViewGeometry.cpp) ---
    void requestJSTransparency();
    void startImageResizeTimer();
    void stopImageResizeTimer();

    // Called by the canvas widget when its window closes: from then on the view leaves the canvas
    // widget alone, its timers are stopped and script callbacks do nothing.
    void setIsShuttingDown() override;

    // ClientCanvasView
    QWidget* viewWidget() override { return this; }
    QColor pageBackgroundColor() const override;
    void setPageBackgroundColor(const QColor& color) override;
    QUrl pageUrl() const override;
    void setViewWindowTitle(const QString& title) override { setWindowTitle(title); }

    // State read by the program entry and by tests.
    bool loadStarted() const { return m_loadStarted; }
    bool isShuttingDown() const { return m_isShuttingDown; }
    bool canvasPresent() const { return m_canvasPresent; }
    int index() const { return m_index; }
    ClientGLWidget* glWidget() const { return m_glWidget; }
    QWebEngineProfile* profile() const { return m_profile; }
    // The page shown, null before the first loadPage.
    ClientWebPage* currentPage() const { return m_currentPage.data(); }
    // The log prefix "WebView_<index>".
    std::string logName() const;

signals:
    void html(QString text);

public slots:
    virtual void handleLoadStarted();
    virtual void handleLoadFinished(bool ok);
    void redrawWindow() override;
    void acceptFullScreen(QWebEngineFullScreenRequest request);
    void queryCanvasGeometry();
    // Process clean-up at quit: stops the native client and shuts the js-bridge endpoint down
    // when it runs.
    void cleanup() override;
    // Takes the value of the session server's session cookie for the native connections.
    void cookieAdded(const QNetworkCookie& cookie);
    // Accepts the download; the engine saves it under its default path and name.
    void downloadRequest(QWebEngineDownloadItem* item);

protected:
    // Forgets the remembered frame and page sizes (a new server page starts from none).
    void resetPageGeometry() { m_canvasWidth = m_canvasHeight = m_pageWidth = m_pageHeight = 0; }
    // Key filter, render-widget hook and context menu (ClientWebViewKeys.cpp).
    bool event(QEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    friend class ImageResizeTimer;

    // Construction steps (ClientWebView.cpp).
    void chooseProfile();
    // The default profile with its storage in storageDirectory(); the default profile as it is
    // when the directory cannot be made; null (after a warning) when what is there is not the
    // user's own directory.
    QWebEngineProfile* persistentProfile();
    void setUserAgent();
    void configureProfile();
    void connectCookieStore();

    QWebEngineProfile* m_profile = nullptr;
    bool m_controlKeyDown = false;
    bool m_canvasPresent = false;
    bool m_fullScreenControlsShown = false;
    bool m_loadStarted = false;
    bool m_fullScreenEnabled = false;
    int m_canvasWidth = 0;
    int m_canvasHeight = 0;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    QTimer m_redrawTimer;
    QWebEngineCookieStore* m_cookieStore = nullptr;
    QMetaObject::Connection m_cookieConnection;
    ImageResizeTimer* m_imageResizeTimer = nullptr;
    ClientGLWidget* m_glWidget = nullptr;
    int m_index = 0;
    bool m_isShuttingDown = false;
    Qt::WindowFlags m_savedWindowFlags{QFlag(-1)};
    QByteArray m_savedGeometry;

    // The page shown (the view's own; a replaced one is released).
    QPointer<ClientWebPage> m_currentPage;
    // The background colour asked for before the first page existed.
    QColor m_pendingBackground{Qt::white};
};

// `text` with a backslash before every single quote and every backslash.
std::string escapeSingleQuote(const std::string& text);

#endif  // CLIENTWEBVIEW_H
