// ClientGLWidgetHandOverTest.cpp
//
// The canvas's two-slot frame hand-over between decoder threads and the user-interface thread,
// its names, the page-load registration and the close of its window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <thread>

#include "CanvasTestSupport.h"
#include "CapturingChannel.h"
#include "ClientConfigKeys.h"
#include "ClientGLWidget.h"
#include "ClientPlaceholderView.h"
#include "NativeClient.h"

using wektest::CountingAllocator;
using wektest::Picture;
using wektest::TestFrame;
using ::testing::HasSubstr;

namespace {

// A flat RGB picture.
Picture flatRgb(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Supplies the size and buffers. Only the RGB bytes are replaced below, so the Y, U and V
    // samples still describe flat luma 16 and the picture suits RGB formats only.
    Picture p = wektest::flatLuma(width, height, 16);
    for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
        p.rgb[i] = r;
        p.rgb[i + 1] = g;
        p.rgb[i + 2] = b;
    }
    return p;
}

// Grabbing the framebuffer makes the widget paint, so each call also takes up the newest frame.
// Tests use it both to read a colour and to force a paint.
QColor centre(ClientGLWidget& canvas) {
    const QImage image = canvas.grabFramebuffer();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

void processEvents() {
    // Deferred deletions are sent explicitly because processEvents alone does not run them when no
    // event loop is active. Queued calls run afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Counts lines, not occurrences: a line holding the text twice adds one.
int linesContaining(wektest::CapturingChannel& channel, const std::string& part) {
    int count = 0;
    for (const auto& line : channel.lines())
        if (line.text.find(part) != std::string::npos) ++count;
    return count;
}

class CanvasHandOverTest : public ::testing::Test {
protected:
    // Returns a filled RGB24 frame that counts as out until the canvas gives it back. The
    // allocator keeps the object, so a test may still ask about the pointer after its return.
    TestFrame* frame(const Picture& picture, int padding = 0) {
        TestFrame* f = m_allocator.make(wek::RGB24, picture.width, picture.height, padding);
        wektest::fill(*f, picture);
        return f;
    }
    CountingAllocator m_allocator;  // outlives the canvases of a test
    wektest::ScopedCaptureLogger m_log{"trace"};
};

TEST_F(CanvasHandOverTest, ThirdFrameBeforeAPaintFreesTheFirstAndIsDrawn) {
    auto canvas = wektest::shownCanvas(16, 16);
    TestFrame* red = frame(flatRgb(16, 16, 255, 0, 0));
    TestFrame* green = frame(flatRgb(16, 16, 0, 255, 0));
    TestFrame* blue = frame(flatRgb(16, 16, 0, 0, 255));
    canvas->renderVideoFrame(red);
    canvas->renderVideoFrame(green);
    // Two slots hold two unpainted frames, so nothing has to go back yet.
    EXPECT_TRUE(m_allocator.isOut(red));
    EXPECT_TRUE(m_allocator.isOut(green));
    canvas->renderVideoFrame(blue);
    EXPECT_FALSE(m_allocator.isOut(red));  // given back during the third call
    EXPECT_TRUE(m_allocator.isOut(green));
    EXPECT_EQ(canvas->frameCount(), 3);
    EXPECT_TRUE(canvas->isUpdateRequired());
    // The first paint comes only now and must show the newest frame, not the older green one.
    EXPECT_EQ(centre(*canvas), QColor(0, 0, 255));
    // Destroying the canvas must empty both slots, otherwise green and blue would remain out.
    canvas.reset();
    EXPECT_EQ(m_allocator.outstanding(), 0);
    EXPECT_EQ(m_allocator.badReturns(), 0);
}

TEST_F(CanvasHandOverTest, PaddedFrameGoesBackInTheSameCallAndItsCopyIsDrawn) {
    auto canvas = wektest::shownCanvas(30, 20);
    // A row has 30 x 3 = 90 useful bytes and 24 of padding, so rows start 114 bytes apart and the
    // planes are not compact.
    TestFrame* padded = frame(flatRgb(30, 20, 10, 200, 30), 24);
    ASSERT_FALSE(padded->planesCompact());
    canvas->renderVideoFrame(padded);
    // The canvas draws from its own copy, so the decoder's frame need not wait for a paint.
    EXPECT_FALSE(m_allocator.isOut(padded));
    EXPECT_EQ(canvas->lastFrameWidth(), 30);
    EXPECT_EQ(canvas->lastFrameHeight(), 20);
    EXPECT_EQ(centre(*canvas), QColor(10, 200, 30));
}

TEST_F(CanvasHandOverTest, InactiveCanvasEmptiesBothSlotsAndDrawsNothingUntilActiveAgain) {
    auto canvas = wektest::shownCanvas(16, 16);
    canvas->renderVideoFrame(frame(flatRgb(16, 16, 255, 0, 0)));
    canvas->renderVideoFrame(frame(flatRgb(16, 16, 0, 255, 0)));
    EXPECT_EQ(centre(*canvas), QColor(0, 255, 0));
    canvas->setRenderingInactive();
    EXPECT_EQ(m_allocator.outstanding(), 0);
    TestFrame* blue = frame(flatRgb(16, 16, 0, 0, 255));
    canvas->renderVideoFrame(blue);
    EXPECT_TRUE(m_allocator.isOut(blue));  // kept, but not drawn
    EXPECT_NE(centre(*canvas), QColor(0, 0, 255));
    // Set directly, with no new hand-over, so the blue seen next can only come from the frame kept
    // while inactive.
    canvas->m_renderingActive = true;
    EXPECT_EQ(centre(*canvas), QColor(0, 0, 255));
}

TEST_F(CanvasHandOverTest, FrameTheFrameModelCannotCopyGoesBackUndrawn) {
    auto canvas = wektest::shownCanvas(16, 16);
    canvas->renderVideoFrame(frame(flatRgb(16, 16, 0, 255, 0)));
    TestFrame* packed = m_allocator.make(wek::RGB10A2, 16, 16, 0);
    canvas->renderVideoFrame(packed);
    EXPECT_FALSE(m_allocator.isOut(packed));
    // The refused frame is not counted and must not displace green, which is still drawn below.
    EXPECT_EQ(canvas->frameCount(), 1);
    EXPECT_TRUE(m_log.channel().contains("GLWidget_" + std::to_string(canvas->instanceNumber()) +
                                         ": Can't copy a frame of color format 210"));
    EXPECT_EQ(centre(*canvas), QColor(0, 255, 0));
}

// A decoder thread hands over thousands of frames while the user-interface thread paints: every
// frame comes back exactly once, and no more frames are ever made than a decoder and two slots
// hold at one time.
TEST_F(CanvasHandOverTest, FramesHandedOverWhilePaintingComeBackOnceWithoutNewAllocations) {
    // The decoder makes, fills and hands over frames without pause while this thread paints. The
    // counts are read only after the join, when no hand-over can still be running.
    auto canvas = wektest::shownCanvas(32, 24);
    const Picture pictures[2] = {flatRgb(32, 24, 255, 0, 0), flatRgb(32, 24, 0, 0, 255)};
    constexpr int kFrames = 3000;
    std::atomic<bool> done{false};
    std::thread decoder([&] {
        for (int n = 0; n < kFrames; ++n) {
            TestFrame* f = m_allocator.make(wek::RGB24, 32, 24, 0);
            wektest::fill(*f, pictures[n % 2]);
            canvas->renderVideoFrame(f);
        }
        done = true;
    });
    int paints = 0;
    while (!done) {
        const QColor seen = centre(*canvas);
        // EXPECT rather than ASSERT: leaving the test here would destroy a joinable thread and end
        // the whole program.
        EXPECT_TRUE(seen == QColor(255, 0, 0) || seen == QColor(0, 0, 255) || seen == QColor(255, 255, 255))
            << seen.name().toStdString();
        ++paints;
    }
    decoder.join();
    EXPECT_GT(paints, 0);
    EXPECT_EQ(canvas->frameCount(), kFrames);
    // One frame is in the decoder's hands and two are in the slots. From the third hand-over on,
    // each call returns a frame before the decoder asks for the next, so the allocator can reuse
    // it.
    EXPECT_LE(m_allocator.created(), 3);
    // Painting does not return a frame; both slots stay filled until they are replaced or emptied.
    EXPECT_EQ(m_allocator.outstanding(), 2);
    canvas->setRenderingInactive();
    EXPECT_EQ(m_allocator.outstanding(), 0);
    // As many returns as hand-overs, together with no bad return, means that no frame was lost or
    // given back twice.
    EXPECT_EQ(m_allocator.returned(), kFrames);
    EXPECT_EQ(m_allocator.badReturns(), 0);
}

TEST_F(CanvasHandOverTest, NamesFollowTheScreenIndex) {
    ClientGLWidget canvas(false);
    const std::string base = "GLWidget_" + std::to_string(canvas.instanceNumber());
    EXPECT_EQ(canvas.getName(), base);
    ClientGLWidget next(false);
    // Instance numbers rise by one per canvas, which keeps the base names distinct.
    EXPECT_EQ(next.instanceNumber(), canvas.instanceNumber() + 1);

    const struct {
        int index;
        std::string name;
    } cases[] = {{2, base + " (2)"}, {-42, base + " (crtl)"}, {0, base + " (0)"}, {-1, base}};
    // The order matters: -1 comes last, so the repeated -1 below is no change and must log
    // nothing.
    for (const auto& c : cases) {
        canvas.setScreenIdx(c.index);
        EXPECT_EQ(canvas.getName(), c.name);
        EXPECT_EQ(canvas.m_screenIdx, c.index);
    }
    m_log.channel().clear();
    canvas.setScreenIdx(-1);
    EXPECT_TRUE(m_log.channel().lines().empty());
    canvas.setScreenIdx(5);
    // A real change logs one line with the new name before the old one.
    EXPECT_EQ(linesContaining(m_log.channel(), base + " (5) <= " + base), 1);
}

TEST_F(CanvasHandOverTest, NameReadWhileAnotherThreadReplacesItIsAlwaysWhole) {
    ClientGLWidget canvas(false);
    const std::string base = "GLWidget_" + std::to_string(canvas.instanceNumber());
    // Captures from a higher level than the fixture's trace, to keep 20000 renames from filling
    // the log.
    wektest::ScopedCaptureLogger quiet("notice");
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const std::string name = canvas.getName();
            // Counts in an atomic and leaves the check to the main thread. The bare base name is
            // valid too, as the reader may run before the first rename.
            if (name != base && name != base + " (7)" && name != base + " (crtl)") ++torn;
        }
    });
    // Alternating values make every call a real change; repeating one index would leave the name
    // alone.
    for (int i = 0; i < 20000; ++i) canvas.setScreenIdx(i % 2 ? 7 : -42);
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// Pairs a page address with the screen number expected from it. For "screen=12&x=3" the number
// ends at the "&", giving 12; "screen=x" and an address without "=" give none.
struct LoadCase {
    const char* url;
    int screen;  // -1: not registered
};

TEST_F(CanvasHandOverTest, PageLoadRegistersTheScreenNamedAfterTheFirstEquals) {
    const LoadCase cases[] = {
        {"http://127.0.0.1:8123/velmora.html?screen=1", 1},
        {"http://127.0.0.1:8123/velmora.html?screen=12&x=3", 12},
        {"http://127.0.0.1:8123/velmora.html?screen=x", -1},
        {"http://127.0.0.1:8123/velmora.html", -1},
    };
    for (const LoadCase& c : cases) {
        // A new canvas per case starts at index -1, so a number from an earlier case cannot leak
        // in.
        ClientGLWidget canvas(false);
        auto* view = dynamic_cast<ClientPlaceholderView*>(canvas.webView());
        ASSERT_NE(view, nullptr);
        view->setPageUrl(QUrl(c.url));
        // A failed load must not register anything, even when the address names a screen.
        canvas.loadFinished(false);
        EXPECT_EQ(canvas.m_screenIdx, -1);
        canvas.loadFinished(true);
        if (c.screen < 0) {
            EXPECT_EQ(canvas.m_screenIdx, -1) << c.url;
            EXPECT_TRUE(view->title().isEmpty()) << c.url;
            continue;
        }
        EXPECT_EQ(wek::NativeClient::getCanvas(c.screen, false), &canvas) << c.url;
        EXPECT_EQ(view->title().toStdString(),
                  "Screen " + std::to_string(c.screen) + " - http://127.0.0.1:8123 - Velmora Client");
    }
}

TEST_F(CanvasHandOverTest, TitleWarningGoesInFrontOfTheTitle) {
    wek::g_titleWarning = "No OpenGL";
    ClientGLWidget canvas(false);
    auto* view = dynamic_cast<ClientPlaceholderView*>(canvas.webView());
    view->setPageUrl(QUrl("http://127.0.0.1:9000/velmora.html?screen=3"));
    canvas.loadFinished(true);
    // The warning is global, so it is cleared before other tests build titles. This title was
    // already composed during loadFinished.
    wek::g_titleWarning.clear();
    EXPECT_EQ(wek::NativeClient::getCanvas(3, false), &canvas);
    EXPECT_EQ(view->title().toStdString(), "No OpenGL  -  Screen 3 - http://127.0.0.1:9000 - Velmora Client");
}

// Gives 0 while there is no client instance, so callers can compare the length before and after a
// close.
std::size_t closedEventsQueued() {
    return wek::NativeClient::m_instance ? wek::NativeClient::m_instance->queueLength() : 0;
}

TEST_F(CanvasHandOverTest, ClosingAScreenWindowTellsTheNativeClient) {
    auto canvas = wektest::shownCanvas(60, 60);
    canvas->setScreenIdx(4);
    const std::size_t before = closedEventsQueued();
    canvas->close();
    // The event is queued during close() itself, before any event processing.
    EXPECT_EQ(closedEventsQueued(), before + 1);
    EXPECT_TRUE(m_log.channel().contains(canvas->getName() + ": Received close-event, screen 4"));
    // The view's deletion is deferred, so its pointer becomes null only after this.
    processEvents();
    EXPECT_EQ(canvas->webView(), nullptr);  // a screen window's view deletes itself on close
}

TEST_F(CanvasHandOverTest, ClosingDuringStartUpIsIgnoredAndLeavesOnlyClearing) {
    auto canvas = wektest::shownCanvas(60, 60, true);
    canvas->renderVideoFrame(frame(flatRgb(60, 60, 255, 0, 0)));
    EXPECT_EQ(centre(*canvas), QColor(255, 0, 0));
    const std::size_t before = closedEventsQueued();
    canvas->close();
    EXPECT_EQ(closedEventsQueued(), before);
    EXPECT_TRUE(m_log.channel().contains(canvas->getName() +
                                         ": Close-event during start up of window, ignoring ..."));

    auto* view = dynamic_cast<ClientPlaceholderView*>(canvas->webView());
    ASSERT_NE(view, nullptr);  // the main window keeps its view
    EXPECT_TRUE(view->isShuttingDown());
    const QSize viewSize = view->size();
    // The resize still reports success after the close, but the checks below show that neither the
    // stored width nor the view changes.
    EXPECT_TRUE(canvas->doResize(300, 200));
    canvas->refreshScreen();
    canvas->clearScreen();
    // Runs whatever the three calls queued; checking earlier would pass without proving that they
    // were ignored.
    processEvents();
    EXPECT_EQ(view->size(), viewSize);
    EXPECT_NE(canvas->m_width, 300u);
    EXPECT_EQ(view->redraws(), 0);
    EXPECT_TRUE(m_log.channel().contains(canvas->getName() + ": Clearing screen, thread"));
    EXPECT_EQ(canvas->lastFrameWidth(), 0);
    // Clearing still works after the close and returns the red frame held in a slot.
    EXPECT_EQ(m_allocator.outstanding(), 0);
}

// A screen window's view is gone after its close; a clear queued afterwards must leave it alone.
TEST_F(CanvasHandOverTest, ClearAfterTheViewDeletedItselfSkipsTheView) {
    auto canvas = wektest::shownCanvas(40, 40);
    canvas->renderVideoFrame(frame(flatRgb(40, 40, 255, 0, 0)));
    EXPECT_EQ(centre(*canvas), QColor(255, 0, 0));  // the paint made the page transparent
    canvas->close();
    processEvents();
    ASSERT_EQ(canvas->webView(), nullptr);
    canvas->clearScreen();
    canvas->refreshScreen();
    processEvents();
    EXPECT_TRUE(m_log.channel().contains(canvas->getName() + ": unsetTransparent()"));
    // The frames go back even though there is no view left to update.
    EXPECT_EQ(m_allocator.outstanding(), 0);
}

TEST_F(CanvasHandOverTest, OperationsFromAnotherThreadRunOnTheInterfaceThread) {
    auto canvas = wektest::shownCanvas(40, 40, true);
    auto* view = dynamic_cast<ClientPlaceholderView*>(canvas->webView());
    std::thread other([&] {
        // The new width is stored within the call, while the view's own size follows once the
        // interface thread processes events.
        EXPECT_TRUE(canvas->doResize(33, 22));
        canvas->refreshScreen();
    });
    // The interface thread is blocked here, so an operation that waited for it would hang the
    // test.
    other.join();
    EXPECT_EQ(canvas->m_width, 33u);
    EXPECT_EQ(view->redraws(), 0);  // queued, not run on the calling thread
    processEvents();
    EXPECT_EQ(view->redraws(), 1);
    EXPECT_EQ(view->size(), QSize(33, 22));
    // Held by a raw pointer because deleteObject destroys the canvas itself; an owning pointer
    // would delete it a second time. The QPointer turns null once the object is gone.
    ClientGLWidget* doomed = new ClientGLWidget(false);
    QPointer<ClientGLWidget> watch(doomed);
    std::thread deleter([doomed] { doomed->deleteObject(); });
    deleter.join();
    EXPECT_FALSE(watch.isNull());
    processEvents();
    EXPECT_TRUE(watch.isNull());
}

}  // namespace
