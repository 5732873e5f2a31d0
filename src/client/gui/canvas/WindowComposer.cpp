// WindowComposer.cpp

#include "WindowComposer.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QOpenGLWidget>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QWindow>

#include "WekLogger.h"

// Draws a canvas window in an OpenGL context of its own: first what the caller paints, then the
// page's texture blended over it, then a buffer swap. compose() runs the whole path. It asks
// canCompose() each time, because visibility and layout can change, and has ensureContext() create
// the context and blitter on first use. When it returns false nothing was presented and the
// toolkit has to compose the window.
WindowComposer::WindowComposer(QOpenGLWidget* canvas, QWidget* view) : m_canvas(canvas), m_view(view) {}

WindowComposer::~WindowComposer() {
    if (!m_context || !m_blitter) return;
    // The blitter's program and buffers belong to the context; without a window to make it
    // current on, they go with the context.
    QWindow* window = m_canvas ? m_canvas->windowHandle() : nullptr;
    if (window && window->handle() && m_context->makeCurrent(window)) {
        m_blitter->destroy();
        m_context->doneCurrent();
    }
}

// Finds the one widget whose texture holds the page, or returns null if leaving out the rest of
// the window would lose something.
QQuickWidget* WindowComposer::viewTextureWidget() const {
    if (!m_canvas || !m_view || m_view->window() != m_canvas.data() || !m_view->isVisible()) return nullptr;
    // The web engine draws the page through one render-to-texture widget inside the view. Any
    // other shown widget in the window would draw into the raster image left out here.
    QQuickWidget* quick = nullptr;
    for (QWidget* child : m_canvas->findChildren<QWidget*>()) {
        if (child->isWindow() || !child->isVisibleTo(m_canvas.data()) || child == m_view.data()) continue;
        auto* candidate = qobject_cast<QQuickWidget*>(child);
        // Any other visible child, or a second candidate, ends the search.
        if (!candidate || quick) return nullptr;
        quick = candidate;
    }
    if (!quick || quick->format().samples() > 0) return nullptr;
    const QRect inWindow(quick->mapTo(m_canvas.data(), QPoint(0, 0)), quick->size());
    // The match must be exact, because compose() stretches the texture over the whole window: a
    // page starting 40 pixels down is refused.
    if (inWindow != m_canvas->rect()) return nullptr;
    return quick;
}

// The checks run in order and each relies on those before it; the first that fails gives the
// reason.
bool WindowComposer::canCompose() {
    const char* reason = nullptr;
    QWindow* window = m_canvas ? m_canvas->windowHandle() : nullptr;
    QQuickWidget* quick = nullptr;
    if (m_failed) {
        reason = "no context of its own";
    } else if (!m_canvas || !m_canvas->isWindow() || !m_canvas->isVisible()) {
        reason = "not a shown top-level";
    } else if (!window || !window->handle() || !window->isExposed() ||
               (window->surfaceType() != QSurface::OpenGLSurface &&
                window->surfaceType() != QSurface::RasterGLSurface)) {
        reason = "no exposed OpenGL window";
    } else if (!(quick = viewTextureWidget())) {
        reason = "no view texture covering the window";
    } else if (!quick->quickWindow() || !quick->quickWindow()->renderTarget()) {
        reason = "the view has no framebuffer";
    }
    // Compares the addresses of the literals, so a line is logged only when the outcome changes
    // and not for each frame.
    if (reason != m_lastReason) {
        m_lastReason = reason;
        WEK_LOG(wek::WEK_LOG_DEBUG, "Window composition: " << (reason ? "the toolkit composes, " : "own")
                                                           << (reason ? reason : ""));
    }
    return reason == nullptr;
}

// Call only after canCompose() returned true, as the canvas and its window are used unchecked. The
// members are set together at the end, so a context implies a blitter. A failure sets m_failed,
// and canCompose() then refuses for good.
bool WindowComposer::ensureContext() {
    if (m_context) return true;
    QWindow* window = m_canvas->windowHandle();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(window->requestedFormat());
    context->setScreen(window->screen());
    // The canvas's and the view's textures live in the application's shared group.
    context->setShareContext(QOpenGLContext::globalShareContext());
    if (!context->create() || !context->makeCurrent(window)) {
        WEK_LOG(wek::WEK_LOG_NOTICE,
                "Window composition: no OpenGL context of its own, the toolkit composes");
        m_failed = true;
        return false;
    }
    auto blitter = std::make_unique<QOpenGLTextureBlitter>();
    if (!blitter->create()) {
        context->doneCurrent();
        WEK_LOG(wek::WEK_LOG_NOTICE, "Window composition: no blitter, the toolkit composes");
        m_failed = true;
        return false;
    }
    context->doneCurrent();
    m_context = std::move(context);
    m_blitter = std::move(blitter);
    return true;
}

bool WindowComposer::compose(const QColor& clear, const std::function<void()>& drawUnderPage) {
    if (!canCompose() || !ensureContext()) return false;
    QWindow* window = m_canvas->windowHandle();
    QQuickWidget* quick = viewTextureWidget();
    const GLuint viewTexture = quick->quickWindow()->renderTarget()->texture();
    if (viewTexture == 0 || !m_context->makeCurrent(window)) return false;

    QOpenGLFunctions* f = m_context->functions();
    const qreal ratio = window->devicePixelRatio();
    // Window sizes are in logical units and GL needs device pixels: 801 at a ratio of 1.25 gives
    // 1001.
    const int width = qRound(window->width() * ratio);
    const int height = qRound(window->height() * ratio);
    f->glViewport(0, 0, width, height);
    f->glDisable(GL_BLEND);
    f->glClearColor(static_cast<GLfloat>(clear.redF()), static_cast<GLfloat>(clear.greenF()),
                    static_cast<GLfloat>(clear.blueF()), static_cast<GLfloat>(clear.alphaF()));
    f->glClear(GL_COLOR_BUFFER_BIT);
    drawUnderPage();
    // Set again because the callback may have changed the viewport.
    f->glViewport(0, 0, width, height);
    m_blitter->bind();
    // The page, premultiplied as the view renders it, blended as the toolkit blends it; the
    // view's framebuffer texture has its first row at the bottom and covers the window.
    f->glEnable(GL_BLEND);
    // The colour is page + below x (1 - page alpha): a premultiplied 0.5 at alpha 0.5 over 0.8
    // gives 0.9. Where the page is fully transparent, the content below stays as it was.
    f->glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    m_blitter->blit(viewTexture, QMatrix4x4(), QOpenGLTextureBlitter::OriginBottomLeft);
    f->glDisable(GL_BLEND);
    m_blitter->release();
    m_context->swapBuffers(window);
    m_context->doneCurrent();
    return true;
}
