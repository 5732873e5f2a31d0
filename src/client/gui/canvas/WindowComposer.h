// WindowComposer.h
//
// Puts a new picture of the canvas on screen without the toolkit's composition of the window.
// The canvas is a top-level OpenGL widget whose web view (a render-to-texture widget) fills it,
// the page transparent above the picture. For every repaint of such a window the toolkit has the
// canvas draw into its framebuffer, then clears the window, copies the canvas's texture over all
// of it, blends the window's own raster image over all of it (for this window always fully
// transparent: every widget in it draws into a texture) and blends the web view's texture; the
// raster image is drawn whenever it exists, so with a software renderer it costs a full-window
// blend per picture for nothing. The composer draws what the window shows with the passes it
// needs: a clear to the canvas's colour, the caller's drawing (the picture, into its rectangle)
// straight into the window, the web view's texture blended over all as the toolkit blends it, and
// the swap. The toolkit still composes the window when anything else in it changes (the page,
// the size, an expose).
//
// compose() returns false, drawing nothing, whenever the window is not in the shape it knows
// (not a shown top-level, not exactly one render-to-texture view covering it, no texture yet, no
// context): the caller then repaints through the toolkit.
//
// Threads: user-interface thread only. Ownership: owns its OpenGL context (in the application's
// shared group, so the caller's textures, buffers and programs can be used in it) and blitter;
// holds the canvas and the view by guarded pointers. Logs nothing a page could put there.

#ifndef WINDOWCOMPOSER_H
#define WINDOWCOMPOSER_H

#include <QColor>
#include <QPointer>
#include <functional>
#include <memory>

class QOpenGLContext;
class QOpenGLTextureBlitter;
class QOpenGLWidget;
class QQuickWidget;
class QWidget;

class WindowComposer {
public:
    // `canvas`: the top-level OpenGL widget; `view`: the widget laid out over it (the web view).
    WindowComposer(QOpenGLWidget* canvas, QWidget* view);
    ~WindowComposer();
    WindowComposer(const WindowComposer&) = delete;
    WindowComposer& operator=(const WindowComposer&) = delete;

    // Whether compose() can draw the window now (see the contract above).
    bool canCompose();
    // Clears the window to `clear`, runs `drawUnderPage` (with the composer's context current on
    // the window, the viewport over the whole window and blending off; it may change the
    // viewport), blends the view's texture over the whole window and swaps. Leaves no context
    // current. False, nothing drawn or swapped, when the window is not in the known shape.
    bool compose(const QColor& clear, const std::function<void()>& drawUnderPage);

private:
    // The view's render-to-texture widget when it covers the whole window, else null.
    QQuickWidget* viewTextureWidget() const;
    bool ensureContext();

    QPointer<QOpenGLWidget> m_canvas;
    QPointer<QWidget> m_view;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOpenGLTextureBlitter> m_blitter;
    bool m_failed = false;          // the context could not be made; the toolkit composes from then on
    const char* m_lastReason = "";  // why the toolkit composes (null: it does not), as last logged
};

#endif  // WINDOWCOMPOSER_H
