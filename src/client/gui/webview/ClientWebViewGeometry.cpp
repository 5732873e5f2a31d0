// ClientWebViewGeometry.cpp
//
// The canvas rectangle of the page, its background colour and transparency, and the periodic
// resize timer. The canvas widget draws the video behind the transparent page, into the
// rectangle that the page's element with id 'canvas' occupies.

#include <QPointer>

#include "ClientGLWidget.h"
#include "ClientWebView.h"
#include "ImageResizeTimer.h"
#include "PageScriptResults.h"
#include "WekLogger.h"

namespace {

// The canvas element's rectangle in page pixels; no result without such an element.
const char* const kCanvasRectScript =
    "if (document.getElementById('canvas')) {"
    "  var r = document.getElementById('canvas').getBoundingClientRect();"
    "  JSON.stringify({left: r.left, top: r.top, bottom: r.bottom, width: r.width, height: r.height});"
    "}";

// The body's scroll size; no result without a body.
const char* const kBodySizeScript =
    "if (document.body) {"
    "  var r = document.body;"
    "  JSON.stringify({scrollWidth: r.scrollWidth, scrollHeight: r.scrollHeight});"
    "}";

// The body's computed background colour "rgb(R, G, B)" or "rgba(R, G, B, A)" as
// {red, green, blue[, alpha]}: the text between the first "(" and the first ")" split at ", ",
// parts that read as numbers as numbers, others as texts.
const char* const kBackgroundColorScript =
    "(function() {"
    "  var c = window.getComputedStyle(document.getElementsByTagName('body')[0])"
    ".getPropertyValue('background-color');"
    "  var parts = c.substring(c.indexOf('(') + 1, c.indexOf(')')).split(', ');"
    "  var names = ['red', 'green', 'blue', 'alpha'];"
    "  var o = {};"
    "  for (var i = 0; i < parts.length && i < names.length; i++) {"
    "    var n = Number(parts[i]);"
    "    o[names[i]] = (parts[i].trim() !== '' && !isNaN(n)) ? n : parts[i];"
    "  }"
    "  return JSON.stringify(o);"
    "})();";

// Calls the page's enableTransparency (which makes its background transparent) when it has one.
const char* const kTransparencyScript =
    "if (typeof enableTransparency !== 'undefined') {"
    "  enableTransparency();"
    "  true;"
    "} else {"
    "  false;"
    "}";

}  // namespace

void ClientWebView::queryCanvasGeometry() {
    if (m_isShuttingDown) return;
    runGuardedScript(QString::fromLatin1(kCanvasRectScript), [this](const QVariant& result) {
        if (m_isShuttingDown || !m_glWidget) return;
        const int widgetHeight = m_glWidget->height();
        GlViewport viewport;
        if (result.isNull()) {
            m_canvasPresent = false;
            viewport = hiddenViewport(widgetHeight);
        } else {
            m_canvasPresent = true;
            viewport = canvasViewport(result.toString(), zoomFactor(), widgetHeight);
        }
        GlViewport current;
        m_glWidget->getGlViewPort(current.x, current.y, current.width, current.height);
        if (viewport == current) return;
        // Repainting only on a change: a repaint of the canvas widget repaints the render
        // widget above it, whose paint asks for the geometry again.
        m_glWidget->setGlViewPort(viewport.x, viewport.y, viewport.width, viewport.height);
        m_glWidget->update();
    });
    if (m_isShuttingDown) return;
    runGuardedScript(QString::fromLatin1(kBodySizeScript), [this](const QVariant& result) {
        if (m_isShuttingDown || result.isNull()) return;
        const QSize page = scaledPageSize(result.toString(), "scrollWidth", "scrollHeight", zoomFactor());
        m_pageWidth = page.width();
        m_pageHeight = page.height();
    });
}

void ClientWebView::requestJSTransparency() {
    runGuardedScript(QString::fromLatin1(kBackgroundColorScript), [this](const QVariant& result) {
        if (m_isShuttingDown || result.isNull()) return;
        const QString text = result.toString();
        WEK_LOG(wek::WEK_LOG_TRACE, logName() << ": background-color msg: '" << text.toStdString() << "'");
        if (!m_glWidget) return;
        try {
            if (const std::optional<QColor> color = pageClearColor(text)) m_glWidget->setClearColor(*color);
        } catch (const std::exception&) {
            WEK_LOG(wek::WEK_LOG_WARNING,
                    "Can't set new clear color.  Unable to fetch webpage background color.");
        }
    });
    runGuardedScript(QString::fromLatin1(kTransparencyScript), [this](const QVariant& result) {
        if (m_isShuttingDown || result.isNull()) return;
        WEK_LOG(wek::WEK_LOG_DEBUG,
                (result.toBool() ? "enableTransparency() called" : "enableTransparency() NOT called"));
    });
}

void ClientWebView::startImageResizeTimer() {
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Starting resize timer");
    m_imageResizeTimer = new ImageResizeTimer(this);
    connect(m_imageResizeTimer, &QTimer::timeout, m_imageResizeTimer, &ImageResizeTimer::handleImageResize);
    m_imageResizeTimer->start(ImageResizeTimer::kIntervalMs);
}

void ClientWebView::stopImageResizeTimer() {
    if (!m_imageResizeTimer) return;
    WEK_LOG(wek::WEK_LOG_DEBUG, logName() << ": Stopping resize timer");
    m_imageResizeTimer->stop();
    delete m_imageResizeTimer;
    m_imageResizeTimer = nullptr;
}
