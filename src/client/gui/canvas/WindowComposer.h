// WindowComposer.h
//
// Puts a new picture of the canvas on screen without the toolkit's composition of the window.
// The canvas is a top-level OpenGL widget whose web view (a render-to-texture widget) fills it,
// the page transparent above the picture. For every repaint of such a window the toolkit clears
// the window, draws the canvas's texture, blends the window's own raster image over all of it
// (for this window always fully transparent: every widget in it draws into a texture) and blends
// the web view's texture; the raster image is drawn whenever it exists, so with a software
// renderer it costs a full-window blend per picture for nothing. The composer draws what the
// window shows in two passes instead: the canvas's texture, opaque, then the web view's texture,
// blended as the toolkit blends it, and swaps. The toolkit still composes the window when
// anything else in it changes (the page, the size, an expose), from the same textures.
//
// compose() returns false, drawing nothing, whenever the window is not in the shape it knows
// (not a shown top-level, no render-to-texture view covering it, no texture yet, no context):
// the caller then repaints through the toolkit.
//
// Threads: user-interface thread only. Ownership: owns its OpenGL context and blitter; holds the
// canvas and the view by guarded pointers. Logs nothing a page could put there.

#ifndef WINDOWCOMPOSER_H
#define WINDOWCOMPOSER_H

#include <QPointer>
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
    // Draws `canvasTexture` (the canvas's framebuffer texture, window-sized) and the view's
    // texture over the whole window and swaps. Makes its own context current and leaves none
    // current. False, nothing drawn or swapped, when the window is not in the known shape.
    bool compose(unsigned canvasTexture);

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
