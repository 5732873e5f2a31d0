// ViewGeometryFixture.h
//
// Real web views in real canvas windows for the geometry, full-screen and key tests: the test
// page served over HTTP from 127.0.0.1 (and accepted as the session server's page), windows made
// through a view factory of plain web views, page state read back with scripts in bounded event
// loops, frames of any size handed to a canvas, and a capturing logger. The test program's main
// gives the process its own home and data directories before the engine starts.
//
// Everything runs on the user-interface thread (the test's thread).

#ifndef VELMORA_TEST_VIEWGEOMETRYFIXTURE_H
#define VELMORA_TEST_VIEWGEOMETRYFIXTURE_H

#include <gtest/gtest.h>

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "ClientCanvasViewFactory.h"
#include "ClientGLWidget.h"
#include "ClientWebView.h"
#include "PageScriptResults.h"
#include "ProbeTestServer.h"
#include "ViewGeometryTestPage.h"

namespace wektest {

// Generous bound for "happens at all" (the engine is slow on a loaded machine).
constexpr int kWaitMs = 30000;

// Processes events until `condition` holds; false when `timeoutMs` ran out first.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs);

// Runs `script` in the view's current page and returns its result (an invalid variant for
// undefined or on a time-out, which fails the test).
QVariant runScript(ClientWebView* view, const QString& script);

// Makes plain web views and remembers them.
class PlainViewFactory : public ClientCanvasViewFactory {
public:
    ClientCanvasView* createView(ClientGLWidget* canvas, int instanceNumber, bool isMain) override;
    ClientWebView* last() const { return m_last; }

private:
    ClientWebView* m_last = nullptr;
};

class ViewGeometryFixture : public testing::Test {
protected:
    struct Window {
        std::unique_ptr<ClientGLWidget> canvas;
        ClientWebView* view = nullptr;
    };

    void SetUp() override;
    void TearDown() override;

    // A shown canvas window of that size with its view (owned by the fixture).
    Window& openWindow(int width = 1000, int height = 700);
    // Shuts the window's view down and deletes view and window.
    void closeWindow(Window& window);
    // Loads the page into the window's view and waits until it finished loading.
    void load(Window& window, const TestPage& page);
    // The page's result for `script` as text / number / boolean.
    QString text(Window& window, const QString& script) { return runScript(window.view, script).toString(); }
    double number(Window& window, const QString& script) { return runScript(window.view, script).toDouble(); }
    bool flag(Window& window, const QString& script) { return runScript(window.view, script).toBool(); }
    // Hands the canvas a frame of that size (as a decoder does) and waits until it took it.
    void feedFrame(Window& window, int width, int height);
    // The engine's widget inside the view that gets the keyboard and mouse.
    QWidget* renderWidget(Window& window);
    // Activates the window and gives its view the keyboard focus; false when it did not get it.
    bool focus(Window& window);
    // The viewport of the window's canvas.
    GlViewport viewport(Window& window);
    bool logged(const std::string& part) { return m_capture.channel().contains(part); }
    int loggedCount(const std::string& part);

    wektest::ScopedCaptureLogger m_capture{"trace"};
    std::unique_ptr<wektest::ProbeTestServer> m_server;
    PlainViewFactory m_factory;
    std::vector<std::unique_ptr<Window>> m_windows;
    int m_pageCount = 0;
};

}  // namespace wektest

#endif  // VELMORA_TEST_VIEWGEOMETRYFIXTURE_H
