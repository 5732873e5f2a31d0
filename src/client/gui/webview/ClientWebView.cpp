// ClientWebView.cpp
//
// Construction and destruction of the web view: the profile and its storage, the user agent the
// server reads, the engine settings, the "vlm" scheme handler and the cookie capture.

#include <QApplication>
#include <QSysInfo>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>

#include "ClientConfigKeys.h"
#include "ClientProtocolHandler.h"
#include "ClientSessionState.h"
#include "ClientWebPage.h"
#include "ClientWebView.h"
#include "Poco/Exception.h"
#include "Poco/File.h"
#include "Poco/Path.h"
#include "RyxCSCom.h"
#include "SimpleWebSocketServer.h"
#include "VHSettings.h"
#include "WekCompToken.h"
#include "WekFileUtils.h"
#include "WekLogger.h"
#include "WekSafeFile.h"

namespace {

// The product as the server reads it from the agent: the name without blanks and the major and
// minor version.
const char* const kAgentProduct = "VelmoraClient";
constexpr int kAgentVersionMajor = 16;
constexpr int kAgentVersionMinor = 0;
// The platform word of the configuration files.
const char* const kAgentPlatform = "Linux ";
// The storage directory under the user's data directory.
const char* const kStorageDirectory = "velmora-client";
// The user's data directory below the home directory when XDG_DATA_HOME names none.
const char* const kDefaultDataHome = ".local/share/";
// The storage directory's permissions: the owner's alone.
constexpr mode_t kStorageDirectoryMode = 0700;
// The storage lines belong to the clipboard components (they share the user data directory).
constexpr std::uint64_t kStorageLogComponents = wek::WEK_COMP_COPY | wek::WEK_COMP_PASTE;
// Redraws wait this long after the last change of the remote screen's size.
constexpr int kRedrawDelayMs = 1000;

// Private profiles of views built without persistent storage. They must outlive every page made
// on them, so they stay for the whole process.
std::vector<QWebEngineProfile*>& privateProfiles() {
    static std::vector<QWebEngineProfile*> profiles;
    return profiles;
}

// The engine's own user agent, read once before any view replaced the default profile's agent:
// every view's agent then ends with the engine's text, never with another view's extended text.
const QString& engineUserAgent() {
    static const QString agent = QWebEngineProfile::defaultProfile()->httpUserAgent();
    return agent;
}

}  // namespace

ClientWebView::ClientWebView(QWidget* parent, ClientGLWidget* glWidget, int index)
    : QWebEngineView(parent), m_glWidget(glWidget), m_index(index) {
    m_redrawTimer.setSingleShot(true);
    m_redrawTimer.setInterval(kRedrawDelayMs);
    connect(&m_redrawTimer, &QTimer::timeout, this, &ClientWebView::redrawWindow);

    chooseProfile();
    setUserAgent();
    configureProfile();
    qApp->installEventFilter(this);
    startImageResizeTimer();
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Created ClientWebView");
    connectCookieStore();
    if (wek::s_kioskMode.get()) {
        WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Enabling fullscreen (kiosk mode)");
        enableFullScreen();
    }
}

ClientWebView::~ClientWebView() {
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Deleting ClientWebView");
    m_isShuttingDown = true;
    m_glWidget = nullptr;
    stopImageResizeTimer();
    m_redrawTimer.stop();
    blockSignals(true);
    if (m_cookieStore) disconnect(m_cookieConnection);
    qApp->removeEventFilter(this);
    // The pages go while the view is whole: the engine answers their pending script callbacks
    // when they are destroyed, and those callbacks must find the view (shutting down) intact.
    // The page class has no meta-object of its own, so a cast by meta-object would also take the
    // engine's default page, which the view makes when shown before its first load and deletes
    // itself: only the pages this view made are deleted here.
    for (QWebEnginePage* child : findChildren<QWebEnginePage*>(QString(), Qt::FindDirectChildrenOnly)) {
        ClientWebPage* page = dynamic_cast<ClientWebPage*>(child);
        if (!page) continue;
        if (page == QWebEngineView::page()) setPage(nullptr);
        delete page;
    }
}

bool ClientWebView::connectDialogEnabled() {
    return !serverURLConfigured() && !brokerServiceEnabled();
}

std::string ClientWebView::logName() const {
    return "WebView_" + std::to_string(m_index);
}

std::string ClientWebView::storageDirectory() {
    // The base directory is used only when absolute, as the XDG rules say; it may end in "/" or
    // not.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base = dataHome != nullptr && dataHome[0] == '/'
                           ? std::string(dataHome)
                           : Poco::Path(Poco::Path::home()).append(kDefaultDataHome).toString();
    if (base.back() != '/') base += '/';
    return base + kStorageDirectory;
}

void ClientWebView::chooseProfile() {
    m_profile = wek::g_persistentStorage.get() ? persistentProfile() : nullptr;
    if (!m_profile) {
        // Without a name the profile is off the record: its cookies and storage stay in memory
        // and belong to this view alone.
        m_profile = new QWebEngineProfile();
        privateProfiles().push_back(m_profile);
    }
    // Cookies and the HTTP cache never reach the disk; only the pages' web storage is kept.
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
}

QWebEngineProfile* ClientWebView::persistentProfile() {
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    std::string directory;
    try {
        directory = storageDirectory();
        // A link (also one to nothing) is never followed to make a directory where it points.
        struct stat status;
        const bool link = ::lstat(directory.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        if (!link && wek::checkFileAttributes(directory, wek::IS_DIRECTORY) != wek::FILE_CHECK_OK)
            Poco::File(directory).createDirectories();
        // The pages' web storage is the user's own: nobody else may list, read or swap it.
        // A link, or another user's directory, is not used: what the pages keep there would be
        // open to that user.
        if (!wek::wekClaimOwnDirectory(directory, kStorageDirectoryMode)) {
            WEK_LOG_COMP(wek::WEK_LOG_WARNING, kStorageLogComponents,
                         logName() << ": " << directory
                                   << " is a link or not this user's own directory, no permanent storage "
                                      "available");
            return nullptr;
        }
        const QString path = QString::fromUtf8(directory.c_str());
        profile->setCachePath(path);
        profile->setPersistentStoragePath(path);
        WEK_LOG_COMP(wek::WEK_LOG_DEBUG, kStorageLogComponents,
                     logName() << ": Using " << directory << " as client storage");
    } catch (const std::exception&) {
        WEK_LOG_COMP(
            wek::WEK_LOG_WARNING, kStorageLogComponents,
            logName() << ": Couldn't create directory " << directory << ", no permanent storage available");
    }
    return profile;
}

void ClientWebView::setUserAgent() {
    const bool nativeDecoding = wek::g_useNativeClientDecoder.get();
    std::string agent = std::string(kAgentProduct) + "/" + std::to_string(kAgentVersionMajor) + "." +
                        std::to_string(kAgentVersionMinor) + " (" + kAgentPlatform +
                        QSysInfo::productVersion().toStdString() + "; " +
                        (nativeDecoding ? "decoder:Native" : "decoder:WebGL") + "; ";
    if (nativeDecoding) agent += "bridgePort:" + std::to_string(wek::SimpleWebSocketServer::m_webBridgePort);
    agent += ") WekNet/" + std::to_string(wek::RyxCSCom::WEK_NET_MAJOR) + "." +
             std::to_string(wek::RyxCSCom::WEK_NET_MINOR) + " " + engineUserAgent().toStdString() + " " +
             (wek::g_bVirtualHereCurrentlyEnabled.load() ? "USB" : "NoUSB");
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Setting httpUserAgent: '" << agent << "'");
    m_profile->setHttpUserAgent(QString::fromStdString(agent));
}

void ClientWebView::configureProfile() {
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, &ClientWebView::downloadRequest);
    QWebEngineSettings* settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    ClientProtocolHandler::install(m_profile);
}

void ClientWebView::connectCookieStore() {
    if (m_cookieStore) return;
    m_cookieStore = m_profile->cookieStore();
    m_cookieConnection =
        connect(m_cookieStore, &QWebEngineCookieStore::cookieAdded, this, &ClientWebView::cookieAdded);
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Cookie store signal handler added");
    m_cookieStore->loadAllCookies();
}
