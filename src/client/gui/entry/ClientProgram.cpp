// ClientProgram.cpp

#include "ClientProgram.h"

#include <unistd.h>

#include <QSurfaceFormat>
#include <cstdlib>

#include "ClientConfigKeys.h"
#include "ClientGLVersion.h"
#include "ClientGLWidget.h"
#include "ClientProtocolHandler.h"
#include "ClientWebViewConnect.h"
#include "ClientWebViewFactory.h"
#include "ClipboardAdapter.h"
#include "ClipboardMonitorBaseThread.h"
#include "CommandLineValues.h"
#include "ConnectDialog.h"
#include "DisplayOpening.h"
#include "FileOpenEventFilter.h"
#include "LeakCheck.h"
#include "NativeClient.h"
#include "RootRefusal.h"
#include "ShellProbe.h"
#include "SimpleWebSocketServer.h"
#include "WekAppDir.h"
#include "WekLogger.h"
#include "WekVersion.h"

// Carries the desktop client from its first check to its exit code, mostly in one function whose
// steps depend on their order. Qt's surface format, attributes and URL scheme come before the
// application object, the OpenGL check follows it, and the view factory is installed before the
// main window is built. g_clientGLWidget ties the parts together: the self-test or the normal run
// sets it, mainConnectView() reads it, and the application's destructor deletes the window behind
// it. g_useNativeClientDecoder starts as a wish and ends as the outcome, cleared when OpenGL or
// the bridge is unavailable.
const char* const kClientApplicationName = "Velmora Client";
const char* const kClientApplicationVersion = "16.0.0";

namespace {

// The OpenGL version every window asks for.
constexpr int kGLMajor = 2;
constexpr int kGLMinor = 1;
// Exit code of an OpenGL abort or a failed self-test.
constexpr int kOpenGLExitCode = -1;

// Makes the connect view for the main window and plain web views for screen windows.
class ConnectViewFactory : public ClientWebViewFactory {
public:
    // runClientProgram finds the connect dialog through the main window's view, so that view has
    // to be a ClientWebViewConnect; the other windows get the base class's view.
    ClientCanvasView* createView(ClientGLWidget* canvas, int instanceNumber, bool isMain) override {
        if (isMain) return new ClientWebViewConnect(nullptr, canvas, instanceNumber);
        return ClientWebViewFactory::createView(canvas, instanceNumber, isMain);
    }
};

// The main window's connect view, when it exists.
ClientWebViewConnect* mainConnectView() {
    // Null is a normal answer: the window does not exist yet while the application starts, and the
    // cast gives null for a view of another class.
    if (!g_clientGLWidget) return nullptr;
    return dynamic_cast<ClientWebViewConnect*>(g_clientGLWidget->webView());
}

// Qt keeps the two attributes as independent flags, so both or neither can be set. With only the
// disabling one set, as runClientProgram does, a single debug line results; both set, or neither,
// adds a warning.
void reportHighDpi() {
    const bool enabled = QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling);
    const bool disabled = QCoreApplication::testAttribute(Qt::AA_DisableHighDpiScaling);
    if (enabled) {
        WEK_LOG(wek::WEK_LOG_DEBUG, "AA_EnableHighDpiScaling is enabled");
        if (disabled) WEK_LOG(wek::WEK_LOG_WARNING, "AA_DisableHighDpiScaling is enabled");
    } else {
        WEK_LOG(wek::WEK_LOG_DEBUG, "AA_EnableHighDpiScaling is disabled");
        if (!disabled) WEK_LOG(wek::WEK_LOG_WARNING, "AA_DisableHighDpiScaling is disabled");
    }
}

void chooseBuffering() {
    if (wek::s_useDoubleBuffering.get()) {
        WEK_LOG(wek::WEK_LOG_DEBUG, "Using double buffering");
        return;
    }
    // Starts from the current default so that the OpenGL version and profile set earlier survive.
    // It has to run before a window is created, because a surface takes its format at creation.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapBehavior(QSurfaceFormat::SingleBuffer);
    QSurfaceFormat::setDefaultFormat(format);
    WEK_LOG(wek::WEK_LOG_DEBUG, "Using single buffering");
}

// The OpenGL self-test of "runOpenGLTest": its exit code.
int runOpenGLSelfTest() {
    WEK_LOG(wek::WEK_LOG_NOTICE, "Running quick OpenGL tests");
    // Not deleted here: storing it in g_clientGLWidget leaves it to the application's destructor,
    // which runs when runClientProgram returns the test's result.
    auto* widget = new ClientGLWidget(false, nullptr);
    g_clientGLWidget = widget;
    widget->show();
    if (widget->runQuickTest(wek::s_runOpenGLColorFormat)) {
        WEK_LOG(wek::WEK_LOG_NOTICE, "No OpenGL problems detected");
        return 0;
    }
    WEK_LOG(wek::WEK_LOG_CRITICAL, "OpenGL problems detected, check log");
    return kOpenGLExitCode;
}

// Reads the decoder setting as the request and writes back what is really available. For example,
// a ready instance with the setting on but a failed start() ends with the setting off and a
// warning; an instance that is not ready never tries the server.
void startBridge(bool instanceReady) {
    if (instanceReady && wek::g_useNativeClientDecoder.get()) {
        if (wek::SimpleWebSocketServer::start()) {
            wek::g_useNativeClientDecoder.set(true);
        } else {
            wek::g_useNativeClientDecoder.set(false);
            WEK_LOG(wek::WEK_LOG_WARNING, "Failed to bridge components, no native decoding available");
        }
    } else {
        wek::g_useNativeClientDecoder.set(false);
        WEK_LOG(wek::WEK_LOG_INFORMATION, "No native decoding available");
    }
}

}  // namespace

MyQApplication::MyQApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// The global is cleared before the deletion, so code that runs while the window is torn down finds
// null instead of a half-destroyed object. This body runs before ~QApplication, which widgets must
// not outlive.
MyQApplication::~MyQApplication() {
    ClientGLWidget* window = g_clientGLWidget;
    g_clientGLWidget = nullptr;
    delete window;
}

int runClientProgram(int argc, char** argv) {
    // A refused root start writes nothing: no configuration, no log file, no USB forwarding, no
    // network probe. Its help, its refusal line and its exit code need no display.
    if (rootStartRefused(::geteuid(), std::getenv("QTWEBENGINE_DISABLE_SANDBOX")))
        return refuseRootStart(kClientApplicationName, argc, argv);

    const std::string startMessage = std::string(kClientApplicationName) + " " + wek::versionStringDisplay() +
                                     " started with PID " +
                                     std::to_string(QCoreApplication::applicationPid());
    // The logger points standard error at the null device: a display that cannot be opened is
    // still named where the user looks.
    DisplayOpening opening(DisplayOpening::kExitCode);
    // Static because only its address is handed over; it is installed before the start-up call
    // below, which uses the shell's probes.
    static ShellProbe shellProbe;
    wek::setShellProbe(&shellProbe);
    // Comes before the application object also because QApplication removes the options it
    // recognises from argc and argv. The argc test covers a start with an empty argument list.
    const bool instanceReady = wek::NativeClient::initializeInstance(
        startMessage, kClientApplicationName, wek::wekAppDir(argc > 0 ? argv[0] : nullptr), argc, argv);

    // With shared OpenGL contexts the default format must be set before the application object, so
    // that the global shared context is created with it.
    QSurfaceFormat format;
    format.setVersion(kGLMajor, kGLMinor);
    // OpenGL has profiles only from 3.2 on, so with the 2.1 requested here this has no effect.
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    // The web engine and the canvas widgets share OpenGL resources.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    // Qt WebEngine accepts custom schemes only when they are registered before the application
    // object exists.
    ClientProtocolHandler::inializeInstance();

    // Armed for the constructor alone: when no display can be opened, QApplication ends the
    // process from inside it and returns nothing to test.
    opening.arm();
    MyQApplication app(argc, argv);
    opening.disarm();
    QCoreApplication::setApplicationName(kClientApplicationName);
    QCoreApplication::setApplicationVersion(kClientApplicationVersion);
    auto* fileOpenFilter = new FileOpenEventFilter();  // lives as long as the process
    // Looks the view up at each call, since no window exists yet; until one does, the answer is
    // false.
    FileOpenEventFilter::setLoadStartedQuery([] {
        ClientWebViewConnect* view = mainConnectView();
        return view != nullptr && view->loadStarted();
    });
    app.installEventFilter(fileOpenFilter);

    WEK_LOG(wek::WEK_LOG_DEBUG, "Started native client, based on QT " << qVersion());
    wek::s_h264ProfilSelected.ensureRegistered();
    reportHighDpi();
    chooseBuffering();

    if (!ClientGLVersion::checkOpenGLVersion()) {
        if (!ClientGLVersion::checkMissingOpeGLSupportUserInput()) {
            WEK_LOG(wek::WEK_LOG_DEBUG, "User abort");
            return kOpenGLExitCode;
        }
        wek::g_titleWarning = "WARNING: OpenGL support missing";
        // Cleared before startBridge() reads it, so a user who goes on without OpenGL gets no
        // bridge server either.
        wek::g_useNativeClientDecoder.set(false);
    }
    if (wek::g_commandLine.runOpenGLTest) {
        const int result = runOpenGLSelfTest();
        checkLeaksWhileRunning();
        return result;
    }

    if (!wek::NativeClient::m_instance) wek::NativeClient::m_instance = new wek::NativeClient();
    wek::NativeClient::m_instance->startThread(-1);
    startBridge(instanceReady);

    ClipboardAdapter clipboard;
    wek::installLocalClipboardAccess(&clipboard);

    // Static because the factory is kept by pointer, and installed before the window below so that
    // its view comes from here.
    static ConnectViewFactory viewFactory;
    ClientCanvasViewFactory::setCurrent(&viewFactory);
    auto* window = new ClientGLWidget(true, nullptr);
    g_clientGLWidget = window;
    WEK_LOG(wek::WEK_LOG_DEBUG, "Starting native client UI");

    // The connect view's constructor made the dialog under this same test; it is opened with an
    // empty address because none is configured.
    if (ClientWebView::connectDialogEnabled()) {
        WEK_LOG(wek::WEK_LOG_DEBUG, "Initializing connect dialog");
        ClientWebViewConnect* view = mainConnectView();
        if (view && view->m_connectDialog) view->m_connectDialog->openURL(QUrl());
    }
    // aboutToQuit is emitted as the event loop ends, so the cleanup runs while the window and the
    // application are both still whole.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, window, &ClientGLWidget::cleanup);
    window->setScreenIdx(-1);
    wek::NativeClient::addCanvas(window);

    const int result = app.exec();
    wek::ClipboardMonitorBaseThread::releaseStoppedInstances(true);
    // The adapter is a local destroyed on return, before the application object deletes the
    // window, so its pointer is withdrawn first.
    wek::installLocalClipboardAccess(nullptr);
    checkLeaksWhileRunning();
    return result;
}
