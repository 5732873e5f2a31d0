// WindowComposerTest.cpp
//
// A new picture in a canvas window whose view is one render-to-texture widget over the whole
// window (a Qt Quick widget cleared to a half-transparent colour stands in for the page): it
// reaches the screen through the canvas's own composition, not the toolkit's, and when the
// toolkit composes the window next (the page changed) it shows the same pixels.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QQuickWidget>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdlib>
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

// Whether the window's middle shows the colour (within rounding of the blend), read from the
// screen; the window is raised first, since other tests' windows may cover it.
bool shows(ClientGLWidget& canvas, const QColor& colour) {
    canvas.raise();
    const QColor shown = QGuiApplication::primaryScreen()
                             ->grabWindow(canvas.winId())
                             .toImage()
                             .pixelColor(kSide / 2, kSide / 2);
    return std::abs(shown.red() - colour.red()) <= 2 && std::abs(shown.green() - colour.green()) <= 2 &&
           std::abs(shown.blue() - colour.blue()) <= 2;
}

wektest::TestFrame* solid(wektest::CountingAllocator& allocator, const QColor& colour) {
    wektest::Picture picture = wektest::flatLuma(kSide, kSide, 16);
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
        picture.rgb[i] = static_cast<std::uint8_t>(colour.red());
        picture.rgb[i + 1] = static_cast<std::uint8_t>(colour.green());
        picture.rgb[i + 2] = static_cast<std::uint8_t>(colour.blue());
    }
    wektest::TestFrame* frame = allocator.make(wek::RGB24, kSide, kSide, 0);
    wektest::fill(*frame, picture);
    return frame;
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

        // The first picture makes the page transparent: the toolkit composes it. Red under
        // half-transparent blue: both show.
        canvas->renderVideoFrame(solid(allocator, Qt::red));
        const QColor redUnderPage(127, 0, 128);
        const QColor greenUnderPage(0, 127, 128);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shows(*canvas, redUnderPage); }, kWaitMs));

        // The next one is composed by the canvas: window paints the toolkit's compositions do not
        // account for.
        const long windowPaints = canvas->windowPaintCount();
        const long toolkitBefore = toolkitCompositions;
        canvas->renderVideoFrame(solid(allocator, Qt::green));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return canvas->windowPaintCount() - windowPaints > toolkitCompositions - toolkitBefore; },
            kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows(*canvas, greenUnderPage); }, kWaitMs));

        // The page changes: the toolkit composes the window again, and shows the picture the
        // canvas composed last, not the one its framebuffer held before.
        const long toolkitNow = toolkitCompositions;
        canvas->findChild<QQuickWidget*>()->update();
        ASSERT_TRUE(QTest::qWaitFor([&] { return toolkitCompositions > toolkitNow; }, kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows(*canvas, greenUnderPage); }, kWaitMs));
    }
    EXPECT_EQ(allocator.outstanding(), 0);
}

}  // namespace
