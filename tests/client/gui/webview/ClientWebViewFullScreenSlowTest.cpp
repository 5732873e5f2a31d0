// Full screen of the web view and its canvas window (from the key filter, from the page and from
// kiosk mode), the full-screen zoom, the saved window geometry and the window operations that
// act on view and window together. Xvfb has no window manager: the tests check window states,
// geometry, zoom and page state, not decorations.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "ClientConfigKeys.h"
#include "ClientWebPage.h"
#include "ViewGeometryFixture.h"

using namespace wektest;

namespace {

const QSize kScreen(1920, 1080);

class ClientWebViewFullScreenSlowTest : public ViewGeometryFixture {
protected:
    void SetUp() override {
        ViewGeometryFixture::SetUp();
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), kScreen);
    }
    void TearDown() override {
        ViewGeometryFixture::TearDown();
        wek::s_kioskMode.set(false);
    }

    bool controlsShown(Window& window) {
        return flag(window, "document.getElementById('__ncfsExitBtn') !== null") ||
               flag(window, "document.getElementById('__ncfsDialog') !== null");
    }
    // Every full-screen control the page ever got (exit button or hint).
    QString controlsAdded(Window& window) {
        return text(window,
                    "record.added.filter(function(a) { return a.startsWith('__ncfs'); }).join('\\n')");
    }
    void pressCtrlF11(Window& window) {
        QTest::keyClick(renderWidget(window), Qt::Key_F11, Qt::ControlModifier);
    }
    // Clicks the page's own button that asks the engine for full screen.
    void clickFullScreenButton(Window& window) {
        QTest::mouseClick(renderWidget(window), Qt::LeftButton, Qt::NoModifier, QPoint(900, 120));
    }
};

TEST_F(ClientWebViewFullScreenSlowTest, CtrlF11AndThePageToggleFullScreen) {
    Window& window = openWindow(1000, 700);
    window.canvas->move(50, 60);
    load(window, TestPage{});
    ASSERT_TRUE(focus(window));
    const QRect normal = window.canvas->geometry();

    pressCtrlF11(window);
    ASSERT_TRUE(window.view->isFullScreenEnabled());
    EXPECT_TRUE(logged(": Enable FullScreen"));
    EXPECT_TRUE(window.canvas->isFullScreen());
    EXPECT_TRUE(waitUntil([&] { return number(window, "record.fsChanges") == 1; }));
    EXPECT_TRUE(flag(window, "document.mozFullScreen === true"));
    EXPECT_TRUE(flag(window, "document.mozFullscreenElement === document.body"));
    EXPECT_TRUE(flag(window, "document.getElementById('__ncfsExitBtn') !== null"));
    EXPECT_TRUE(controlsAdded(window).contains("__ncfsDialog|Press Ctrl + F11 to exit full screen"));

    pressCtrlF11(window);
    ASSERT_FALSE(window.view->isFullScreenEnabled());
    EXPECT_TRUE(logged(": Disable FullScreen"));
    EXPECT_TRUE(waitUntil([&] { return number(window, "record.fsChanges") == 2; }));
    EXPECT_TRUE(flag(window, "document.mozFullScreen === false"));
    EXPECT_TRUE(flag(window, "document.mozFullscreenElement === null"));
    EXPECT_FALSE(controlsShown(window));
    EXPECT_TRUE(waitUntil([&] { return window.canvas->geometry() == normal; }));
    EXPECT_TRUE(waitUntil([&] { return window.view->geometry() == window.canvas->rect(); }));

    // F11 alone belongs to the page.
    QTest::keyClick(renderWidget(window), Qt::Key_F11);
    EXPECT_TRUE(waitUntil([&] { return text(window, "record.keys.join(' ')").contains("down:F11"); }));
    EXPECT_FALSE(window.view->isFullScreenEnabled());

    // The page's own request toggles both ways (the engine's own mode stays off).
    clickFullScreenButton(window);
    ASSERT_TRUE(waitUntil([&] { return window.view->isFullScreenEnabled(); }));
    EXPECT_TRUE(logged(": FullScreen Change Request"));
    EXPECT_TRUE(waitUntil([&] { return flag(window, "document.mozFullScreen === true"); }));
    EXPECT_TRUE(window.canvas->isFullScreen());
    clickFullScreenButton(window);
    ASSERT_TRUE(waitUntil([&] { return !window.view->isFullScreenEnabled(); }));
    EXPECT_TRUE(waitUntil([&] { return flag(window, "document.mozFullScreen === false"); }));
    EXPECT_TRUE(waitUntil([&] { return window.canvas->geometry() == normal; }));
    EXPECT_FALSE(controlsShown(window));

    // Nothing toggles once the view is shutting down.
    window.view->setIsShuttingDown();
    pressCtrlF11(window);
    EXPECT_FALSE(window.view->isFullScreenEnabled());
}

TEST_F(ClientWebViewFullScreenSlowTest, FullScreenZoomFitsALargerRemoteScreen) {
    Window& window = openWindow(1000, 700);
    load(window, TestPage{});
    auto zoom = [&] { return window.view->currentPage()->zoomFactor(); };

    window.view->enableFullScreen();
    EXPECT_DOUBLE_EQ(zoom(), 1.0);  // no frame yet
    struct Case {
        QSize frame;
        double zoom;
    };
    const Case cases[] = {{QSize(3840, 2160), 0.5}, {QSize(1280, 720), 1.0}, {QSize(3840, 1080), 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame.width());
        feedFrame(window, c.frame.width(), c.frame.height());
        window.view->updateZoomFactor();
        EXPECT_DOUBLE_EQ(zoom(), c.zoom);
    }
    // The resize timer also follows a new frame size in full screen.
    feedFrame(window, 3840, 2160);
    EXPECT_TRUE(waitUntil([&] { return zoom() == 0.5; }));
    EXPECT_TRUE(window.canvas->isFullScreen());

    window.view->disableFullScreen();
    EXPECT_DOUBLE_EQ(zoom(), 1.0);
    window.view->updateZoomFactor();
    EXPECT_DOUBLE_EQ(zoom(), 1.0);
}

TEST_F(ClientWebViewFullScreenSlowTest, KioskModeStartsInFullScreenWithoutControls) {
    wek::s_kioskMode.set(true);
    Window& window = openWindow(1000, 700);
    EXPECT_TRUE(logged(": Enabling fullscreen (kiosk mode)"));
    EXPECT_TRUE(window.view->isFullScreenEnabled());
    EXPECT_TRUE(window.canvas->isFullScreen());

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        load(window, TestPage{});
        EXPECT_TRUE(waitUntil(
            [&] { return flag(window, "typeof kioskmode !== 'undefined' && kioskmode === true"); }));
        EXPECT_TRUE(waitUntil(
            [&] { return text(window, "document.getElementById('fullscreen').style.display") == "none"; }));
    }
    // The toggle still works; no exit button and no hint ever.
    ASSERT_TRUE(focus(window));
    pressCtrlF11(window);
    EXPECT_FALSE(window.view->isFullScreenEnabled());
    // Entered before the view had its window: leaving keeps it inside the window, over all of it.
    EXPECT_EQ(window.view->parentWidget(), window.canvas.get());
    EXPECT_TRUE(waitUntil([&] { return window.view->geometry() == window.canvas->rect(); }));
    pressCtrlF11(window);
    EXPECT_TRUE(window.view->isFullScreenEnabled());
    EXPECT_TRUE(waitUntil([&] { return number(window, "record.fsChanges") == 2; }));
    EXPECT_EQ(controlsAdded(window), "");
    EXPECT_FALSE(controlsShown(window));
}

TEST_F(ClientWebViewFullScreenSlowTest, SavedGeometryResetAndWindowOperations) {
    Window& first = openWindow(1000, 700);
    Window& second = openWindow(640, 480);
    load(first, TestPage{});
    load(second, TestPage{});
    EXPECT_TRUE(first.view->saveInitialPageParameter());
    EXPECT_FALSE(first.view->saveInitialPageParameter());
    EXPECT_FALSE(second.view->saveInitialPageParameter());

    // Sign-out: out of full screen, the default size.
    first.view->enableFullScreen();
    ASSERT_TRUE(first.canvas->isFullScreen());
    first.view->resetWindowDimensions(false);
    EXPECT_FALSE(first.view->isFullScreenEnabled());
    EXPECT_FALSE(first.canvas->isFullScreen());
    EXPECT_TRUE(logged(": Setting window to defaulted setting (signout)"));
    EXPECT_TRUE(waitUntil([&] { return first.canvas->size() == QSize(780, 560); }));
    EXPECT_TRUE(waitUntil([&] { return first.view->size() == QSize(780, 560); }));
    EXPECT_TRUE(waitUntil([&] { return flag(first, "document.mozFullScreen === false"); }));
    EXPECT_TRUE(first.canvas->isVisible());
    // Back to the size saved on the first page.
    first.view->resetWindowDimensions(true);
    EXPECT_TRUE(logged(": Setting window to saved values 1000x700"));
    EXPECT_TRUE(waitUntil([&] { return first.canvas->size() == QSize(1000, 700); }));

    // Window operations act on view and window together and log their lines.
    first.view->resize(900, 640);
    EXPECT_TRUE(logged(": Resize window to: 900 x 640"));
    EXPECT_TRUE(waitUntil([&] { return first.canvas->size() == QSize(900, 640); }));
    first.view->setWindowTitle("title of both");
    EXPECT_EQ(first.canvas->windowTitle(), "title of both");
    first.view->setMinimumSize(300, 200);
    EXPECT_EQ(first.canvas->minimumSize(), QSize(300, 200));
    first.view->move(QPoint(70, 80));
    EXPECT_TRUE(waitUntil([&] { return first.canvas->pos() == QPoint(70, 80); }));
    first.view->setFixedSize(820, 610);
    EXPECT_TRUE(logged(": SetFixedSize of window to: 820 x 610"));
    EXPECT_TRUE(waitUntil([&] { return first.canvas->size() == QSize(820, 610); }));
    first.view->setMinimumSize(0, 0);
    first.view->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

    // A resize in full screen enters full screen again.
    first.view->enableFullScreen();
    first.view->resize(800, 600);
    EXPECT_TRUE(logged(": Resize window to: 800 x 600"));
    EXPECT_TRUE(first.view->isFullScreenEnabled());
    EXPECT_TRUE(first.canvas->isFullScreen());
    first.view->disableFullScreen();
    EXPECT_FALSE(first.canvas->isFullScreen());
    EXPECT_TRUE(waitUntil([&] { return first.view->geometry() == first.canvas->rect(); }));
}

}  // namespace
