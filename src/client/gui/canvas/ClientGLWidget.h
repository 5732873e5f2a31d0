// ClientGLWidget.h
//
// The window of the desktop client: an OpenGL widget that carries a web view over its whole area
// and draws the remote screen's video under the (transparent) page, into the rectangle the page's
// canvas element occupies. It is the drawing target (WekCanvas) into which the decoder side hands
// decoded pictures: renderVideoFrame stores a frame in one of two slots and, for the first frame
// since the last paint, queues a repaint to the user-interface thread, which paints the slot
// written last. Only the video's rectangle is drawn again; the rest of the framebuffer is kept.
// A new picture is put on screen by the widget's own composer (WindowComposer.h: the picture
// drawn straight into the window, the page's texture over it; no pass through the framebuffer
// and none for the window's empty raster image) whenever the window has the shape it knows,
// otherwise by the toolkit's composition. The framebuffer then catches up when the toolkit next
// composes the window or the framebuffer is read (grabFramebuffer paints it).
//
// Threads: construction, Qt events, painting, OpenGL, the web view and the slots run on the
// user-interface thread. The canvas operations (renderVideoFrame, supports, clearScreen,
// refreshScreen, doResize, deleteObject, setRenderingInactive, getName, setScreenIdx) may be
// called from any thread; the ones that touch widgets or OpenGL queue their work to the
// user-interface thread and return before it ran.
//
// Ownership: the widget owns the frames in its slots (giving each back to its allocator exactly
// once) and, for the main window, its web view. A screen window's view deletes itself when the
// window closes; the widget then leaves it alone (it holds the view by a guarded pointer).
//
// The drawing (initializeGL, paintGL, supports) is in ClientGLWidgetPaint.cpp, the shader
// programs in ClientGLWidgetShaders.cpp, the self-test in ClientGLWidgetSelfTest.cpp.

#ifndef CLIENTGLWIDGET_H
#define CLIENTGLWIDGET_H

#include <QByteArray>
#include <QColor>
#include <QOpenGLFunctions_2_0>
#include <QOpenGLWidget>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ShaderSet.h"
#include "WekCanvas.h"

class ClientCanvasView;
class QCloseEvent;
class WindowComposer;
class QTimer;

namespace wek {
class ConfigFilePathValue;
class WekMutex;
}  // namespace wek

class ClientGLWidget : public QOpenGLWidget, public wek::WekCanvas, protected QOpenGLFunctions_2_0 {
    Q_OBJECT

public:
    // Numbers the widget from the process-wide counter (the first is 0), makes its web view
    // through the current view factory (the main window's view when `isMain`), lays it out over
    // the whole widget. User-interface thread.
    explicit ClientGLWidget(bool isMain, QWidget* parent = nullptr);
    // Releases the shader programs and both frame slots, and deletes the web view when it is the
    // main window's.
    ~ClientGLWidget() override;

    QSize sizeHint() const override { return QSize(1920, 1080); }
    QSize minimumSizeHint() const override { return QSize(50, 50); }

    // Canvas operations (see WekCanvas.h).
    // Queued: unsetTransparent when transparent, the empty 8 x 8 picture into texture 0, last
    // frame size 0, both slots freed. Runs also after the close event.
    void clearScreen() override;
    // Queued: the view's redrawWindow. Nothing once the window is closing.
    void refreshScreen() override;
    // Queued: deletes the widget.
    void deleteObject() override;
    // Takes the frame (and its ownership) into the write slot; a frame that is not compact is
    // first copied into a compact frame from the shared allocator and given back at once; a frame
    // that cannot be copied (a format the frame model cannot copy, or no memory) is given back
    // undrawn. The displaced frame goes back to its allocator outside the slot lock. Blocks only
    // while the user-interface thread draws from the same slot.
    void renderVideoFrame(wek::VideoFrame* frame) override;
    // Queues resizing the view and stores the size; always true. Nothing once closing.
    bool doResize(unsigned width, unsigned height) override;
    // Whether frames of the format can be drawn as they are: RGB24 when its program linked (or
    // in "quads" mode), the planar formats when their program linked; false before the widget
    // was first shown.
    bool supports(wek::WekColorFormat format) override;
    // Stops drawing and frees both slots; drawing resumes when the decoder sets
    // m_renderingActive again.
    void setRenderingInactive() override;
    // "GLWidget_<n>", or the name the screen index gave; always a whole text.
    std::string getName() override;
    // -1 "GLWidget_<n>", -42 "GLWidget_<n> (crtl)", others "GLWidget_<n> (<index>)"; the same
    // index changes and logs nothing.
    void setScreenIdx(int screenIdx) override;

    bool isUpdateRequired() const { return m_updateRequired.load(); }
    void setIsShuttingDown() { m_isShuttingDown = true; }
    bool isShuttingDown() const { return m_isShuttingDown.load(); }

    // User-interface thread: the page transparent over the video (setTransparent) or opaque
    // (unsetTransparent), the colour the GL area is cleared to, the video's rectangle in GL
    // window coordinates (origin bottom left; all 0 hides the video).
    void setTransparent();
    void unsetTransparent();
    void setClearColor(const QColor& color);
    QColor clearColor() const { return m_clearColor; }
    void setGlViewPort(int x, int y, int width, int height);
    void getGlViewPort(int& x, int& y, int& width, int& height) const;
    // The empty 8 x 8 white picture into texture 0 (GL context current).
    void loadEmptyCanvas();
    // Frees both slots, each under its own lock. Any thread.
    void deleteFrameArray();

    // The web view, or null once it is gone (a screen window's view deletes itself on close).
    ClientCanvasView* webView() const;
    // Whether this is the program's main window (made with `isMain`), not a window a page opened.
    bool isMainWindow() const { return m_isMain; }
    int instanceNumber() const { return m_instanceNumber; }
    int frameCount() const { return m_frameCount.load(); }
    // Paints of the canvas (paintGL calls) and compositions of its window (the toolkit's,
    // frameSwapped, and the composer's) so far.
    // User-interface thread.
    long canvasPaintCount() const { return m_canvasPaints; }
    long windowPaintCount() const { return m_windowPaints; }
    int lastFrameWidth() const { return m_lastFrameWidth.load(); }
    int lastFrameHeight() const { return m_lastFrameHeight.load(); }
    bool rendersQuads() const { return m_renderQuads.load(); }
    bool hasVertexBuffer() const { return m_vertexBuffer != 0; }
    // The program of a shader format (RGB24, GBRP, NV12, YUV420p, YUV444p); 0 when none.
    unsigned shaderProgram(wek::WekColorFormat format) const;

    // Builds the shader programs (with "Client.hwColorConversion" the RGB program unless in
    // "quads" mode, then GBRP, NV12, YUV420p and YUV444p; without it the RGB program only, or
    // nothing in "quads" mode). True when all that were needed linked. GL context current.
    bool loadShaders();
    // Releases all five programs and their shaders; always true. GL context current.
    bool unloadShaders();

    // Self-test: the copy benchmark, then whether the widget can draw the colour format whose
    // code is `colorFormat` (decimal, ',' allowed as thousands separator); false with a log line
    // for a text that is no number. Start-up, user-interface thread, on a shown widget.
    bool runQuickTest(std::string colorFormat);
    // Memory-copy benchmark with 4K and 8K picture sizes; logs "Memory copy 4k: avg ..." and
    // "Memory copy 8k: avg ...".
    static void testByteCopy();

    // Saved by the full-screen handling of the web view.
    int m_savedWindowFlags = -1;
    QByteArray m_savedGeometry;

public slots:
    void cleanup();
    // The page of the window has loaded: a page address whose first '=' is followed by a number
    // registers the widget under that screen index and titles its window.
    void loadFinished(bool success);
    // Repaint when a frame arrived since the last one (queued by renderVideoFrame): the picture is
    // painted at once and the window composed by the widget's own composer (WindowComposer.h)
    // when it can, otherwise through the toolkit's repaint.
    void scheduleUpdate();

protected:
    void closeEvent(QCloseEvent* event) override;
    void initializeGL() override;
    void paintGL() override;

private:
    // Painting (ClientGLWidgetPaint.cpp); each draws the frame in the slot being painted.
    // Keeps the framebuffer for the next paint (only the video rectangle is drawn again) unless
    // the rectangle or the widget's size changed since the last picture, or no picture is drawn:
    // then clears it all first, so nothing of an earlier picture shows outside the rectangle.
    void prepareFramebuffer(bool drawsPicture);
    // Draws the newest picture straight into the window through the composer (its context current
    // meanwhile) and marks the framebuffer stale; false, nothing drawn, when the composer cannot
    // compose the window or the page is not transparent yet.
    bool paintAndCompose();
    // The composer's drawing under the page: the newest picture into the video's rectangle.
    void drawPictureInWindow();
    // Sets the viewport and draws the frame by its format (log line for the first picture); false
    // for a format without paint routine (logged at critical level, nothing drawn).
    bool drawFrame(wek::VideoFrame& frame);
    // Before the toolkit composes the window: draws the newest picture into the framebuffer when
    // the composer showed pictures the framebuffer misses.
    void refreshFramebuffer();
    // Logs the paint counts of the last period at debug level (only when there were paints).
    void reportPaints();
    void paintGLRGB(wek::VideoFrame* frame);
    void paintGLRGBp(wek::VideoFrame* frame);
    void paintGLYUV420p(wek::VideoFrame* frame);
    void paintGLYUV444p(wek::VideoFrame* frame);
    void paintGLNV(wek::VideoFrame* frame);
    void paintGLPlanar(wek::VideoFrame* frame, ShaderSet& set, bool chromaHalved);
    // Writes the plane into texture `unit`: in place (glTexSubImage2D) while the texture already
    // has that size and format, otherwise specifies it anew (glTexImage2D).
    void uploadPlane(int unit, const std::uint8_t* data, int width, int height, int internalFormat,
                     unsigned format, unsigned type);
    void setChromaScale(const ShaderSet& set, const wek::VideoFrame& frame, bool halved);
    void createVertexArray();
    void drawTriangles();
    void drawQuads();

    // Shader programs (ClientGLWidgetShaders.cpp).
    bool loadShadersRGB();
    bool loadShadersRGBp();
    bool loadShadersNV12();
    bool loadShadersYUV420p();
    bool loadShadersYUV444p();
    bool unloadShadersRGB();
    bool unloadShadersRGBp();
    bool unloadShadersNV12();
    bool unloadShadersYUV420p();
    bool unloadShadersYUV444p();
    struct ShaderTexts;
    bool loadProgram(ShaderSet& set, const ShaderTexts& texts);
    bool loadSingleShader(const char* defaultSrc, wek::ConfigFilePathValue& file, unsigned& shaderId,
                          bool isVertex, unsigned program);
    void releaseShaderSet(ShaderSet& set);

    // Runs `work` once on the user-interface thread, after the caller returned, unless `context`
    // is gone by then.
    template <typename Work>
    static void runLater(QObject* context, Work work);
    // The view when it still exists.
    QWidget* viewWidget() const { return m_viewWidget.data(); }
    // Runs OpenGL work with the widget's context current (made current for it when it is not);
    // false, running nothing, before initializeGL has run.
    bool withContext(const std::function<void()>& glWork);
    void setNameOverride(const std::string& name);
    static std::string titleFor(int screen, const QUrl& url);

    int m_instanceNumber = 0;
    mutable std::mutex m_nameMutex;  // guards m_nameOverride and m_hasNameOverride
    std::string m_nameOverride;
    bool m_hasNameOverride = false;
    bool m_isMain;
    bool m_ownsWebView;
    int m_viewport[4] = {0, 0, 0, 0};
    bool m_isTransparent = false;
    std::atomic<bool> m_isShuttingDown{false};
    ClientCanvasView* m_webView = nullptr;
    QPointer<QWidget> m_viewWidget;  // the view's widget; null once the view deleted itself
    wek::VideoFrame* m_frames[2] = {nullptr, nullptr};
    std::atomic<int> m_writeIndex{0};
    std::atomic<int> m_frameCount{0};
    QColor m_clearColor{Qt::white};
    // The colour the framebuffer is cleared to (the context's clear colour, set from m_clearColor
    // by initializeGL, setTransparent and unsetTransparent only).
    QColor m_framebufferClearColor{Qt::white};
    unsigned m_textures[3] = {0, 0, 0};
    // The size and format each texture's storage was last made with (glTexImage2D); all 0 when
    // unknown.
    struct TextureStorage {
        int width = 0;
        int height = 0;
        int internalFormat = 0;
        unsigned format = 0;
        unsigned type = 0;
        bool operator==(const TextureStorage& o) const {
            return width == o.width && height == o.height && internalFormat == o.internalFormat &&
                   format == o.format && type == o.type;
        }
    };
    TextureStorage m_textureStorage[3];
    std::atomic<bool> m_renderQuads{false};
    bool m_glReady = false;  // initializeGL has set up the function table
    unsigned m_vertexBuffer = 0;
    ShaderSet m_shaderNV12;
    ShaderSet m_shaderYUV420p;
    ShaderSet m_shaderYUV444p;
    ShaderSet m_shaderRGBp;
    ShaderSet m_shaderRGB;
    std::atomic<int> m_lastFrameWidth{0};
    std::atomic<int> m_lastFrameHeight{0};
    std::atomic<bool> m_updateRequired{false};
    // The rectangle and framebuffer size the picture in the framebuffer was drawn for; false
    // when the framebuffer holds no picture to keep.
    bool m_keptPicture = false;
    int m_keptViewport[4] = {0, 0, 0, 0};
    QSize m_keptSize;
    bool m_paintedPicture = false;  // the first picture's paint was logged
    long m_canvasPaints = 0;
    long m_windowPaints = 0;
    long m_reportedCanvasPaints = 0;
    long m_reportedWindowPaints = 0;
    QTimer* m_paintReportTimer = nullptr;
    std::unique_ptr<WindowComposer> m_composer;
    bool m_framebufferStale = false;  // the composer showed a picture the framebuffer misses
};

// The picture of an empty canvas: 8 x 8 luminance bytes, white once a widget initialised OpenGL.
constexpr int kEmptyCanvasSize = 8;
extern std::uint8_t s_emptyCanvasPixels[kEmptyCanvasSize * kEmptyCanvasSize];

// The main window; set by the program entry, read here.
extern ClientGLWidget* g_clientGLWidget;

#endif  // CLIENTGLWIDGET_H
