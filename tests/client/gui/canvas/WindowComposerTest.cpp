// WindowComposerTest.cpp
//
// A new picture in a canvas window whose view is one render-to-texture widget over the whole
// window (a Qt Quick widget cleared to a half-transparent colour stands in for the page): it
// reaches the screen through the canvas's own composition, not the toolkit's, and the window
// shows the same pixels as when the toolkit composes it.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QQuickWidget>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <memory>

#include "CanvasTestSupport.h"
#include "ClientCanvasView.h"
#include "ClientCanvasViewFactory.h"
#include "ClientGLWidget.h"

namespace {

// The page's stand-in: half-transparent blue over all of the picture, stacked on top and blended
// as the web engine's view is. Its texture holds the colour as it is cleared to, and is blended
// as premultiplied: half blue is (0, 0, 128, 128).
const QColor kOverlay(0, 0, 128, 128);
constexpr int kSide = 64;
constexpr int kWaitMs = 20000;

class OverlayView : public ClientCanvasView {
public:
    OverlayView() : m_widget(new QWidget) {
        auto* layout = new QHBoxLayout(m_widget);
        layout->setContentsMargins(0, 0, 0, 0);
        m_quick = new QQuickWidget(m_widget);
        m_quick->setAttribute(Qt::WA_AlwaysStackOnTop);
        m_quick->setClearColor(kOverlay);
        layout->addWidget(m_quick);
    }
    QWidget* viewWidget() override { return m_widget; }
    QColor pageBackgroundColor() const override { return Qt::transparent; }
    void setPageBackgroundColor(const QColor&) override {}
    QUrl pageUrl() const override { return QUrl(); }
    void setViewWindowTitle(const QString&) override {}
    void redrawWindow() override {}
    void setIsShuttingDown() override {}
    void cleanup() override {}

private:
    QWidget* m_widget;  // owned by the canvas (main window) once laid out
    QQuickWidget* m_quick;
};

class OverlayFactory : public ClientCanvasViewFactory {
public:
    ClientCanvasView* createView(ClientGLWidget*, int, bool) override {
        m_views.push_back(std::make_unique<OverlayView>());
        return m_views.back().get();
    }

private:
    std::vector<std::unique_ptr<OverlayView>> m_views;
};

QImage onScreen(const ClientGLWidget& canvas) {
    return QGuiApplication::primaryScreen()->grabWindow(canvas.winId()).toImage().convertToFormat(
        QImage::Format_RGB888);
}

TEST(WindowComposerTest, APictureIsComposedByTheCanvasAsTheToolkitComposesIt) {
    OverlayFactory factory;
    ClientCanvasViewFactory::setCurrent(&factory);
    wektest::CountingAllocator allocator;
    {
        // The main window's canvas owns its view's widget.
        auto canvas = wektest::shownCanvas(kSide, kSide, true);
        ClientCanvasViewFactory::setCurrent(nullptr);
        long toolkitCompositions = 0;
        QObject::connect(canvas.get(), &QOpenGLWidget::frameSwapped, [&] { ++toolkitCompositions; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->windowPaintCount() > 0; }, kWaitMs));

        wektest::Picture red = wektest::flatLuma(kSide, kSide, 16);
        for (std::size_t i = 0; i < red.rgb.size(); i += 3) red.rgb[i] = 255;
        wektest::TestFrame* frame = allocator.make(wek::RGB24, kSide, kSide, 0);
        wektest::fill(*frame, red);
        const long windowPaints = canvas->windowPaintCount();
        const long toolkitBefore = toolkitCompositions;
        canvas->renderVideoFrame(frame);
        // Window paints the toolkit's compositions do not account for: the canvas composed.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return canvas->windowPaintCount() - windowPaints > toolkitCompositions - toolkitBefore; },
            kWaitMs));
        const QImage own = onScreen(*canvas);
        const QColor shown = own.pixelColor(kSide / 2, kSide / 2);
        // Red under half-transparent blue: both halves show.
        EXPECT_NEAR(shown.red(), 127, 2);
        EXPECT_EQ(shown.green(), 0);
        EXPECT_NEAR(shown.blue(), 128, 2);

        const long toolkitNow = toolkitCompositions;
        canvas->update();
        ASSERT_TRUE(QTest::qWaitFor([&] { return toolkitCompositions > toolkitNow; }, kWaitMs));
        EXPECT_EQ(onScreen(*canvas), own);
    }
    EXPECT_EQ(allocator.outstanding(), 0);
}

}  // namespace
