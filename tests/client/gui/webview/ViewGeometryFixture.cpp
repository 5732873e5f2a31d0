// ViewGeometryFixture.cpp

#include "ViewGeometryFixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>

#include "ClientSessionState.h"
#include "ClientWebPage.h"
#include "DecodedFrameAllocator.h"
#include "WekColorFormat.h"

namespace wektest {

// Drives real web views from the test's own thread by pumping the event loop until a condition
// holds or time runs out. SetUp starts the local server, makes its address the session's and
// installs the view factory; only then can openWindow build a canvas and pick up its view. Script
// answers, page loads and frames arrive as events, so the helpers for them all wait through
// waitUntil. TearDown closes the windows first, while the factory and server still exist.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents alone does not deliver deleteLater() requests when no outer event loop is
        // running, so they are flushed here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

QVariant runScript(ClientWebView* view, const QString& script) {
    ClientWebPage* page = view ? view->currentPage() : nullptr;
    if (!page) {
        ADD_FAILURE() << "no page for " << script.toStdString();
        return QVariant();
    }
    struct Answer {
        bool done = false;
        QVariant result;
    };
    // Shared with the callback, because an answer may come after the wait has timed out and this
    // function has returned.
    auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, [answer](const QVariant& result) {
        answer->result = result;
        answer->done = true;
    });
    if (!waitUntil([&] { return answer->done; })) ADD_FAILURE() << "no answer to " << script.toStdString();
    return answer->result;
}

ClientCanvasView* PlainViewFactory::createView(ClientGLWidget* canvas, int instanceNumber, bool /*isMain*/) {
    m_last = new ClientWebView(nullptr, canvas, instanceNumber);
    return m_last;
}

void ViewGeometryFixture::SetUp() {
    m_server = std::make_unique<wektest::ProbeTestServer>();
    QString error;
    ASSERT_TRUE(setCurrentServerURL(m_server->url("/"), error)) << error.toStdString();
    ClientCanvasViewFactory::setCurrent(&m_factory);
}

void ViewGeometryFixture::TearDown() {
    for (auto& window : m_windows) closeWindow(*window);
    m_windows.clear();
    // The factory is a member of the fixture, so the global pointer to it must be cleared before
    // the fixture goes.
    ClientCanvasViewFactory::setCurrent(nullptr);
    resetCurrentSession();
    setCurrentServerQUrl(QUrl());
    m_server.reset();
}

ViewGeometryFixture::Window& ViewGeometryFixture::openWindow(int width, int height) {
    auto window = std::make_unique<Window>();
    window->canvas = std::make_unique<ClientGLWidget>(false);
    // Relies on the canvas constructor having called createView; the factory remembers just its
    // latest view, so read it before making another canvas.
    window->view = m_factory.last();
    window->canvas->resize(width, height);
    window->canvas->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window->canvas.get(), kWaitMs));
    // The vector holds pointers, so the returned reference stays good when later windows make it
    // grow.
    m_windows.push_back(std::move(window));
    return *m_windows.back();
}

// Can be called twice: a test may close a window itself, and TearDown then finds the view null and
// the canvas empty. The entry stays in m_windows until TearDown clears it.
void ViewGeometryFixture::closeWindow(Window& window) {
    if (window.view) {
        window.view->setIsShuttingDown();
        delete window.view;
        window.view = nullptr;
    }
    window.canvas.reset();
}

void ViewGeometryFixture::load(Window& window, const TestPage& page) {
    // The counter gives each load its own path, /page1.html, then /page2.html, so an earlier page
    // is never served for a later one.
    const std::string path = "/page" + std::to_string(++m_pageCount) + ".html";
    wektest::ProbeReply reply;
    reply.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
    reply.body = testPageHtml(page);
    m_server->route(path, reply);
    window.view->loadPage(QUrl(QString::fromStdString(m_server->url(path))));
    ClientWebPage* loading = window.view->currentPage();
    ASSERT_NE(loading, nullptr);
    // 0 is pending, 1 loaded, -1 failed. It is shared because the connection outlives this call
    // and may fire again on a later load.
    auto finished = std::make_shared<int>(0);
    QObject::connect(loading, &QWebEnginePage::loadFinished,
                     [finished](bool ok) { *finished = ok ? 1 : -1; });
    ASSERT_TRUE(waitUntil([&] { return *finished != 0; })) << "page did not load";
    ASSERT_EQ(*finished, 1) << "page failed to load";
}

void ViewGeometryFixture::feedFrame(Window& window, int width, int height) {
    window.canvas->renderVideoFrame(wek::s_decodedFrameAllocator.allocFrame(wek::YUV420p, width, height));
    ASSERT_TRUE(waitUntil([&] {
        return window.canvas->lastFrameWidth() == width && window.canvas->lastFrameHeight() == height;
    }));
}

QWidget* ViewGeometryFixture::renderWidget(Window& window) {
    QWidget* widget = nullptr;
    // The focus proxy may not exist yet, so it is polled; after a time-out the caller gets null
    // and no failure is recorded.
    waitUntil([&] {
        widget = window.view->focusProxy();
        return widget != nullptr;
    });
    return widget;
}

bool ViewGeometryFixture::focus(Window& window) {
    // The window is activated first, since a widget gets the keyboard focus only inside the active
    // window.
    window.canvas->activateWindow();
    QApplication::setActiveWindow(window.canvas.get());
    window.view->setFocus(Qt::OtherFocusReason);
    return waitUntil([&] { return window.view->hasFocus(); });
}

GlViewport ViewGeometryFixture::viewport(Window& window) {
    GlViewport v;
    window.canvas->getGlViewPort(v.x, v.y, v.width, v.height);
    return v;
}

int ViewGeometryFixture::loggedCount(const std::string& part) {
    int count = 0;
    for (const std::string& line : m_capture.channel().texts())
        if (line.find(part) != std::string::npos) ++count;
    return count;
}

}  // namespace wektest
