// ImageResizeTimer.cpp

#include "ImageResizeTimer.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdlib>

#include "ClientGLWidget.h"
#include "ClientWebView.h"
#include "PageScriptResults.h"
#include "WekLogger.h"

namespace {

// {"hasCanvas": 1} when the page has a body and a canvas element, else {"hasCanvas": 0}.
const char* const kHasCanvasScript =
    "if (document.body && document.getElementById('canvas')) {"
    "  JSON.stringify({'hasCanvas': 1});"
    "} else {"
    "  JSON.stringify({'hasCanvas': 0});"
    "}";

// The size of the body's scrolled content as the page's OverlayScrollbars instance reports it;
// no result without such an instance.
const char* const kContentSizeScript =
    "if (document.body) {"
    "  var _b = document.body;"
    "  if (typeof OverlayScrollbars !== 'undefined') {"
    "    var _osb = OverlayScrollbars(document.body);"
    "    if (typeof _osb !== 'undefined') {"
    "      var _ossize = _osb.getState().contentScrollSize;"
    "      JSON.stringify({scrollWidth: _ossize.width, scrollHeight: _ossize.height});"
    "    }"
    "  }"
    "}";

// A size this close to the current one (in either direction) counts as unchanged.
constexpr int kSizeTolerance = 1;

// Uses the full screen geometry, so space taken by panels counts as usable. With no screen at all
// the result is QSize(), which is -1 x -1, and fitToContent then takes its maximise branch for a
// positive page size.
QSize screenSizeOf(QWidget* widget) {
    QScreen* screen = widget->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

}  // namespace

ImageResizeTimer::ImageResizeTimer(ClientWebView* view) : QTimer(view) {}

ClientWebView* ImageResizeTimer::view() const {
    // The cast gives null when the parent is not a ClientWebView, which is also the case while the
    // view's QObject base deletes its children. Callers therefore check the result before use.
    return qobject_cast<ClientWebView*>(parent());
}

void ImageResizeTimer::handleImageResize() {
    ClientWebView* v = view();
    if (!v || v->m_isShuttingDown || !v->m_glWidget) return;
    const int width = v->m_glWidget->lastFrameWidth();
    const int height = v->m_glWidget->lastFrameHeight();
    // A width or height of zero or less counts as no frame yet, so the stored canvas size stays as
    // it is.
    if (width <= 0 || height <= 0) return;
    if (width == v->m_canvasWidth && height == v->m_canvasHeight) return;
    WEK_LOG(wek::WEK_LOG_DEBUG, v->logName() << ": Detected canvas resize from " << v->m_canvasWidth << ", "
                                             << v->m_canvasHeight << " to " << width << ", " << height);
    // Stored before the fit starts, so the next tick sees the same size and returns early. Going
    // from 1024 x 768 to 1280 x 800 thus starts one fit, not a new one every tick.
    v->m_canvasWidth = width;
    v->m_canvasHeight = height;
    v->m_redrawTimer.start();
    autoResizeWindow();
}

void ImageResizeTimer::autoResizeWindow() {
    ClientWebView* v = view();
    if (!v || v->m_isShuttingDown) return;
    // In full screen the window keeps its size, and the frame is fitted through the page zoom
    // instead.
    if (v->m_fullScreenEnabled) {
        v->updateZoomFactor();
        return;
    }
    // The script's answer comes later, when the timer may already be deleted. The guarded pointer
    // turns null in that case, and the view is looked up and checked again inside the callback.
    QPointer<ImageResizeTimer> self(this);
    v->runGuardedScript(QString::fromLatin1(kHasCanvasScript), [self](const QVariant& result) {
        if (!self) return;
        ClientWebView* v = self->view();
        if (!v || v->m_isShuttingDown || result.isNull()) return;
        if (!pageHasCanvas(result.toString())) {
            WEK_LOG(wek::WEK_LOG_DEBUG, "Skipping view autoresize");
            return;
        }
        WEK_LOG(wek::WEK_LOG_DEBUG, "Attempting view autoresize");
        // Read before the shrink, because afterwards width() and height() would report 1. These
        // values are handed on so that fitToContent can restore the size.
        const int w0 = v->width();
        const int h0 = v->height();
        v->resize(1, 1);
        // Asked only after the shrink, so the scroll size reflects the content and not the old
        // window.
        v->runGuardedScript(QString::fromLatin1(kContentSizeScript), [self, w0, h0](const QVariant& size) {
            if (self) self->fitToContent(size, w0, h0);
        });
    });
}

void ImageResizeTimer::fitToContent(const QVariant& result, int w0, int h0) {
    ClientWebView* v = view();
    if (!v) return;
    // A page without an OverlayScrollbars instance gives a null result. The view is still 1 x 1
    // here, so the old size has to be put back before returning.
    if (v->m_isShuttingDown || result.isNull()) {
        v->resize(w0, h0);
        return;
    }
    const QSize page = scaledPageSize(result.toString(), "scrollWidth", "scrollHeight", v->zoomFactor());
    v->m_pageWidth = page.width();
    v->m_pageHeight = page.height();
    // Missing keys and unreadable text also arrive here as zero, since scaledPageSize reads them
    // that way.
    if (v->m_pageWidth == 0 || v->m_pageHeight == 0) {
        WEK_LOG(wek::WEK_LOG_DEBUG, "Cancelling autoresize - document width or height is zero");
        v->resize(w0, h0);
        return;
    }
    const QSize screen = screenSizeOf(v);
    ClientGLWidget* canvas = v->m_glWidget;
    // Hidden while state and size change; showMaximized() or showNormal() below makes the view
    // visible again.
    v->hide();
    // Both directions must come close. On a 1920 x 1080 screen, 1890 x 1050 maximises (1930 > 1920
    // and 1090 > 1080), while 1880 x 1050 does not, as 1920 is not greater than 1920.
    if (v->m_pageWidth + kMaximiseMargin > screen.width() &&
        v->m_pageHeight + kMaximiseMargin > screen.height()) {
        // Gives up the 1 x 1 size first, so the window does not enter the maximised state with it.
        v->resize(w0, h0);
        v->QWebEngineView::showMaximized();
        if (canvas) canvas->showMaximized();
        v->updateZoomFactor();
        return;
    }
    v->QWebEngineView::showNormal();
    if (canvas) canvas->showNormal();
    v->updateZoomFactor();
    // A page that is large in one direction only is cut to the screen there: 2500 x 600 on 1920 x
    // 1080 becomes 1920 x 600.
    const int tw = std::min(v->m_pageWidth, screen.width());
    const int th = std::min(v->m_pageHeight, screen.height());
    if (std::abs(tw - v->width()) > kSizeTolerance || std::abs(th - v->height()) > kSizeTolerance)
        v->resize(tw, th);
    else
        v->resize(w0, h0);
}
