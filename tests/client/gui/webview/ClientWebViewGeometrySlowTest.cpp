// The web view's canvas rectangle, the page's background colour and transparency, and the
// resizing of the window to the page's content when the remote screen's size changes: real web
// views in real canvas windows.

#include <gtest/gtest.h>

#include <QEvent>
#include <QWebEngineProfile>

#include "ClientWebPage.h"
#include "ImageResizeTimer.h"
#include "ViewGeometryFixture.h"

using namespace wektest;

namespace {

class ClientWebViewGeometrySlowTest : public ViewGeometryFixture {};

TEST_F(ClientWebViewGeometrySlowTest, ViewportCoversTheCanvasElementAtEveryZoom) {
    Window& window = openWindow(1000, 700);
    ASSERT_EQ(window.canvas->height(), 700);
    load(window, TestPage{});
    // The render widget's paint asks for the geometry by itself.
    EXPECT_TRUE(waitUntil([&] { return viewport(window) == GlViewport{10, 90, 800, 600}; }));
    EXPECT_TRUE(window.view->canvasPresent());

    // Scaled and rounded before the flip.
    window.view->currentPage()->setZoomFactor(0.5);
    window.view->queryCanvasGeometry();
    EXPECT_TRUE(waitUntil([&] { return viewport(window) == GlViewport{5, 395, 400, 300}; }));

    window.view->currentPage()->setZoomFactor(1.0);
    TestPage noCanvas;
    noCanvas.canvas = false;
    load(window, noCanvas);
    window.view->queryCanvasGeometry();
    EXPECT_TRUE(waitUntil([&] { return viewport(window) == GlViewport{0, 700, 0, 0}; }));
    EXPECT_FALSE(window.view->canvasPresent());
}

TEST_F(ClientWebViewGeometrySlowTest, AnswerThatChangesNothingDoesNotRepaintTheCanvas) {
    // A repaint of the canvas repaints the render widget above it, whose paint asks for the
    // geometry again: repainting on every answer would keep the page busy forever.
    Window& window = openWindow(1000, 700);
    load(window, TestPage{});
    ASSERT_TRUE(waitUntil([&] { return viewport(window) == GlViewport{10, 90, 800, 600}; }));

    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    window.canvas->installEventFilter(&counter);
    const double lookups = number(window, "record.canvasLookups");
    for (int i = 0; i < 3; ++i) window.view->queryCanvasGeometry();
    // Each query looks the element up twice; a script run after them answers after them.
    EXPECT_TRUE(waitUntil([&] { return number(window, "record.canvasLookups") >= lookups + 6; }));
    runScript(window.view, "0");
    // Three repainting answers paint at least three times; one paint may come from elsewhere (an
    // expose of the window on a loaded display).
    EXPECT_LE(counter.paints, 1);
    EXPECT_EQ(viewport(window), (GlViewport{10, 90, 800, 600}));

    // A changed rectangle repaints.
    runScript(window.view, "document.getElementById('canvas').style.left = '20px'; 0");
    window.view->queryCanvasGeometry();
    EXPECT_TRUE(waitUntil([&] { return viewport(window) == GlViewport{20, 90, 800, 600}; }));
    EXPECT_TRUE(waitUntil([&] { return counter.paints > 0; }));
    window.canvas->removeEventFilter(&counter);
}

TEST_F(ClientWebViewGeometrySlowTest, BackgroundColourAndTransparencyTable) {
    struct Case {
        const char* name;
        TestPage page;
        bool colourChanges;
        QColor expected;
        const char* transparencyLine;
    };
    auto page = [](const char* background, bool transparency, const char* computed = "") {
        TestPage p;
        p.background = background;
        p.enableTransparency = transparency;
        p.computedBackground = computed;
        return p;
    };
    const QColor sentinel(1, 2, 3, 4);
    const Case cases[] = {
        {"transparent", page("rgba(0, 0, 0, 0)", false), true, QColor(0, 0, 0, 0),
         "enableTransparency() NOT called"},
        {"white", page("rgb(255, 255, 255)", true), true, QColor(255, 255, 255, 255),
         "enableTransparency() called"},
        {"half", page("rgba(10, 20, 30, 0.5)", false), true, QColor(10, 20, 30, 128),
         "enableTransparency() NOT called"},
        {"named", page("red", true, "red"), false, sentinel, "enableTransparency() called"},
    };
    Window& window = openWindow(1000, 700);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.canvas->setClearColor(sentinel);
        const int before = loggedCount("enableTransparency() ");
        const int linesBefore = loggedCount(c.transparencyLine);
        load(window, c.page);
        // The transparency answer comes after the colour answer.
        ASSERT_TRUE(waitUntil([&] { return loggedCount("enableTransparency() ") > before; }));
        EXPECT_EQ(loggedCount(c.transparencyLine), linesBefore + 1);
        const QColor clear = window.canvas->clearColor();
        if (c.colourChanges) {
            EXPECT_EQ(clear.rgba(), c.expected.rgba());
        } else {
            EXPECT_EQ(clear, sentinel);
        }
        if (c.page.enableTransparency) {
            EXPECT_EQ(number(window, "record.transparencyCalls"), 1);
            EXPECT_EQ(text(window, "document.body.style.backgroundColor"), "transparent");
        }
    }
    EXPECT_TRUE(logged(": background-color msg: '{\"red\":0,\"green\":0,\"blue\":0,\"alpha\":0}'"));
    EXPECT_FALSE(logged("Can't set new clear color."));
}

// Counts the ticks of the view's resize timer.
struct TickCounter {
    explicit TickCounter(ClientWebView* view) {
        auto* timer = view->findChild<ImageResizeTimer*>();
        EXPECT_NE(timer, nullptr);
        if (timer) QObject::connect(timer, &QTimer::timeout, [this] { ++ticks; });
    }
    int ticks = 0;
};

TEST_F(ClientWebViewGeometrySlowTest, FirstFrameFitsTheWindowToThePageContent) {
    struct Case {
        const char* name;
        QSize content;  // the scrollbar stand-in's content size; none when empty
        bool canvas;
        QSize window;
        QSize expected;
        bool maximised;
    };
    const Case cases[] = {
        {"no scrollbars: back to its size", QSize(), true, QSize(900, 650), QSize(900, 650), false},
        {"content size", QSize(1000, 700), true, QSize(800, 600), QSize(1000, 700), false},
        {"content near the screen: maximised", QSize(1890, 1050), true, QSize(800, 600), QSize(), true},
        {"no canvas: not resized", QSize(1000, 700), false, QSize(800, 600), QSize(800, 600), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_capture.channel().clear();
        Window& window = openWindow(c.window.width(), c.window.height());
        TestPage page;
        page.contentSize = c.content;
        page.canvas = c.canvas;
        load(window, page);
        feedFrame(window, 1920, 1080);
        ASSERT_TRUE(waitUntil([&] { return logged(": Detected canvas resize from 0, 0 to 1920, 1080"); }));
        if (!c.canvas) {
            ASSERT_TRUE(waitUntil([&] { return logged("Skipping view autoresize"); }));
        } else if (c.maximised) {
            ASSERT_TRUE(waitUntil([&] { return window.canvas->isMaximized(); }));
            EXPECT_TRUE(window.view->isMaximized());
        } else {
            ASSERT_TRUE(waitUntil([&] {
                return loggedCount(": Resize window to: ") == 2 && window.canvas->size() == c.expected;
            }));
            EXPECT_TRUE(logged(": Resize window to: 1 x 1"));
            EXPECT_FALSE(window.canvas->isMaximized());
        }
        if (!c.maximised) {
            EXPECT_EQ(window.canvas->size(), c.expected);
            EXPECT_TRUE(waitUntil([&] { return window.view->size() == c.expected; }));
        }
        EXPECT_EQ(number(window, "record.overlayCalls"), c.canvas && c.content.isValid() ? 1 : 0);

        // The same frame size again runs no script, tick after tick.
        TickCounter counter(window.view);
        feedFrame(window, 1920, 1080);
        ASSERT_TRUE(waitUntil([&] { return counter.ticks >= 3; }));
        EXPECT_EQ(loggedCount(": Detected canvas resize"), 1);
        EXPECT_EQ(number(window, "record.overlayCalls"), c.canvas && c.content.isValid() ? 1 : 0);
        closeWindow(window);
    }
}

TEST_F(ClientWebViewGeometrySlowTest, EveryNewFrameSizeIsDetectedOnce) {
    Window& window = openWindow(800, 600);
    load(window, TestPage{});
    feedFrame(window, 1920, 1080);
    ASSERT_TRUE(waitUntil([&] { return logged(": Detected canvas resize from 0, 0 to 1920, 1080"); }));
    // A second after a change the window is redrawn.
    ASSERT_TRUE(waitUntil([&] { return logged(": Redrawing window"); }));
    EXPECT_TRUE(window.view->isVisible());
    feedFrame(window, 1280, 720);
    ASSERT_TRUE(waitUntil([&] { return logged(": Detected canvas resize from 1920, 1080 to 1280, 720"); }));
    // A cleared canvas (frame size 0) is no new size.
    window.canvas->clearScreen();
    ASSERT_TRUE(waitUntil([&] { return window.canvas->lastFrameWidth() == 0; }));
    TickCounter counter(window.view);
    ASSERT_TRUE(waitUntil([&] { return counter.ticks >= 2; }));
    EXPECT_EQ(loggedCount(": Detected canvas resize"), 2);

    // Once the window closes the timer stops.
    window.view->setIsShuttingDown();
    EXPECT_EQ(window.view->findChild<ImageResizeTimer*>(), nullptr);
    EXPECT_TRUE(logged(": Stopping resize timer"));
}

}  // namespace
