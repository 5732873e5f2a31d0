// ClientGLWidgetPaint.cpp
//
// The OpenGL side of the canvas widget: set-up, the colour formats it can draw, and the paint of
// the slot written last. Planar and semi-planar pictures are uploaded plane by plane as
// single-channel (NV12 chroma: two-channel) textures at their stored size and turned into RGB by
// the shader programs; packed RGB is uploaded as it is. Rows are read as exactly their width in
// bytes (unpack alignment 1), so no plane is read beyond its stored samples.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ClientConfigKeys.h"
#include "ClientGLWidget.h"
#include "WekClock.h"
#include "WekLogger.h"
#include "WekScopedLock.h"
#include "WekStringUtils.h"
#include "WindowComposer.h"

std::uint8_t s_emptyCanvasPixels[kEmptyCanvasSize * kEmptyCanvasSize] = {};

namespace {

// The "normal" mode's quad: x, y, z, s, t per vertex (s and t are not read; the vertex shader
// derives the texture coordinate from the position).
constexpr int kVertexFloats = 5;
constexpr int kVertexCount = 4;
const float kVertices[kVertexCount * kVertexFloats] = {
    -1.0f, -1.0f, 1.0f, 1.0f, 1.0f,  //
    1.0f,  -1.0f, 1.0f, 0.0f, 1.0f,  //
    1.0f,  1.0f,  1.0f, 0.0f, 0.0f,  //
    -1.0f, 1.0f,  1.0f, 1.0f, 0.0f,
};
constexpr int kVertexStride = kVertexFloats * static_cast<int>(sizeof(float));

// Planes of a picture of that size whose chroma is halved: (w + 1) / 2 x (h + 1) / 2 samples.
int halfUp(int n) {
    return (n + 1) / 2;
}

}  // namespace

void ClientGLWidget::initializeGL() {
    WEK_LOG(wek::WEK_LOG_DEBUG, getName() << ": Initializing OpenGL");
    const std::int64_t t0 = wek::getTickCount();

    const std::string mode = wek::g_openGLRenderMode.get();
    if (mode == "quads") {
        WEK_LOG(wek::WEK_LOG_DEBUG, getName() << ": Rendering quads");
        m_renderQuads = true;
    } else if (mode == "normal") {
        WEK_LOG(wek::WEK_LOG_DEBUG, getName() << ": Rendering triangles");
        m_renderQuads = false;
    } else {
        WEK_LOG(wek::WEK_LOG_NOTICE, getName() << ": Turning off OpenGL rendering");
        wek::g_useNativeClientDecoder.set(false);
        m_renderQuads = false;
    }

    initializeOpenGLFunctions();
    m_glReady = true;

    WEK_LOG(wek::WEK_LOG_TRACE,
            getName() << ": initial setClearColor: " << wek::DBLTOSTDPrec(m_clearColor.redF(), 6) << ", "
                      << wek::DBLTOSTDPrec(m_clearColor.greenF(), 6) << ", "
                      << wek::DBLTOSTDPrec(m_clearColor.blueF(), 6) << ", "
                      << wek::DBLTOSTDPrec(m_clearColor.alphaF(), 6));
    glClearColor(m_clearColor.redF(), m_clearColor.greenF(), m_clearColor.blueF(), m_clearColor.alphaF());
    m_framebufferClearColor = m_clearColor;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    std::memset(s_emptyCanvasPixels, 255, sizeof(s_emptyCanvasPixels));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // New texture names (a new context, too): nothing is specified yet.
    std::fill(std::begin(m_textureStorage), std::end(m_textureStorage), TextureStorage{});
    static const char* const kBoundLines[3] = {"(plane 0/RGB24) ", "(plane 1) ", "(plane 2) "};
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glGenTextures(1, &m_textures[i]);
        glBindTexture(GL_TEXTURE_2D, m_textures[i]);
        WEK_LOG(wek::WEK_LOG_TRACE, getName() << ": Bound texture " << kBoundLines[i] << m_textures[i]
                                              << ", 'texture" << i << "'");
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The picture is one flat quad: back faces are culled; no depth test, which would reject
        // every later paint at the same depth into a framebuffer that was not cleared.
        if (i == 0 || i == 2) glEnable(GL_CULL_FACE);
    }
    loadEmptyCanvas();

    const std::int64_t t1 = wek::getTickCount();
    loadShaders();
    const std::int64_t t2 = wek::getTickCount();
    if (!m_renderQuads) createVertexArray();
    const std::int64_t t3 = wek::getTickCount();
    WEK_LOG(wek::WEK_LOG_DEBUG,
            "Initializing OpenGL took " << (t3 - t0) << ", loading shaders took " << (t2 - t1) << "ms");
}

void ClientGLWidget::createVertexArray() {
    WEK_LOG(wek::WEK_LOG_TRACE, getName() << ": creating vertex array buffer");
    glGenBuffers(1, &m_vertexBuffer);
    WEK_LOG(wek::WEK_LOG_TRACE, getName() << ": binding vertex array buffer");
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    WEK_LOG(wek::WEK_LOG_TRACE, getName() << ": assigning data to buffer");
    glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
}

bool ClientGLWidget::supports(wek::WekColorFormat format) {
    switch (format) {
        case wek::RGB24:
            // Drawn by the RGB program, or by the fixed-function pipeline in "quads" mode.
            return m_renderQuads.load() || m_shaderRGB.linked.load();
        case wek::YUV420p:
            return m_shaderYUV420p.linked.load();
        case wek::YUV444p:
            return m_shaderYUV444p.linked.load();
        case wek::NV12:
            return m_shaderNV12.linked.load();
        case wek::GBRP:
            return m_shaderRGBp.linked.load();
        default:
            return false;
    }
}

void ClientGLWidget::prepareFramebuffer(bool drawsPicture) {
    const QSize framebufferSize = size() * devicePixelRatioF();
    const bool same = m_keptPicture && drawsPicture && framebufferSize == m_keptSize &&
                      std::equal(std::begin(m_viewport), std::end(m_viewport), std::begin(m_keptViewport));
    if (!same) {
        // The colour the last set-up chose (initializeGL, setTransparent, unsetTransparent).
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    m_keptPicture = drawsPicture;
    m_keptSize = framebufferSize;
    std::copy(std::begin(m_viewport), std::end(m_viewport), std::begin(m_keptViewport));
}

void ClientGLWidget::paintGL() {
    ++m_canvasPaints;
    m_framebufferStale = false;  // whatever it draws is the newest state
    if (m_isShuttingDown || !m_renderingActive) {
        prepareFramebuffer(false);
        return;
    }
    const int slot = 1 - m_writeIndex.load();
    wek::WekScopedLock lock(&m_frameMutex[slot]);
    wek::VideoFrame* frame = m_frames[slot];
    if (!frame) {
        prepareFramebuffer(false);
        return;
    }
    if (!m_isTransparent) setTransparent();
    prepareFramebuffer(true);
    if (!drawFrame(*frame)) {
        prepareFramebuffer(false);
        return;
    }
    if (!wek::s_useDoubleBuffering.get()) update();
}

bool ClientGLWidget::drawFrame(wek::VideoFrame& frame) {
    if (m_lastFrameWidth.load() > 0 && m_lastFrameHeight.load() > 0)
        glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    switch (frame.colorScheme()) {
        case wek::RGB24:
        case wek::RGBA:
        case wek::RGB10A2:
            paintGLRGB(&frame);
            break;
        case wek::GBRP:
            paintGLRGBp(&frame);
            break;
        case wek::YUV420p:
            paintGLYUV420p(&frame);
            break;
        case wek::YUV444p:
            paintGLYUV444p(&frame);
            break;
        case wek::NV12:
            paintGLNV(&frame);
            break;
        default:
            WEK_LOG(wek::WEK_LOG_CRITICAL, getName() << ": Trying to render unsupported color format");
            return false;
    }
    if (!m_paintedPicture) {
        m_paintedPicture = true;
        WEK_LOG(wek::WEK_LOG_DEBUG,
                getName() << ": First picture painted (" << frame.width() << "x" << frame.height() << ")");
    }
    return true;
}

void ClientGLWidget::drawPictureInWindow() {
    ++m_canvasPaints;
    if (m_isShuttingDown || !m_renderingActive) return;
    const int slot = 1 - m_writeIndex.load();
    wek::WekScopedLock lock(&m_frameMutex[slot]);
    if (wek::VideoFrame* frame = m_frames[slot]) drawFrame(*frame);
}

bool ClientGLWidget::paintAndCompose() {
    // The first picture after the page was made opaque goes through paintGL, which makes it
    // transparent again (that needs the widget's own context); without double buffering every
    // paint asks for the next through the toolkit.
    if (!m_glReady || !m_isTransparent || !wek::s_useDoubleBuffering.get() || !m_composer ||
        !m_composer->canCompose())
        return false;
    // The window shows what the framebuffer would: its clear colour around the picture.
    if (!m_composer->compose(m_framebufferClearColor, [this] { drawPictureInWindow(); })) return false;
    ++m_windowPaints;
    // The widget's framebuffer misses this picture: it is drawn there when the toolkit composes
    // the window next (aboutToCompose) or the framebuffer is read.
    m_framebufferStale = true;
    return true;
}

void ClientGLWidget::refreshFramebuffer() {
    if (!m_framebufferStale || !m_glReady) return;
    makeCurrent();  // binds the widget's framebuffer
    const QSize framebufferSize = size() * devicePixelRatioF();
    glViewport(0, 0, framebufferSize.width(), framebufferSize.height());
    paintGL();
    doneCurrent();
}

void ClientGLWidget::uploadPlane(int unit, const std::uint8_t* data, int width, int height,
                                 int internalFormat, unsigned format, unsigned type) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, m_textures[unit]);
    const TextureStorage storage{width, height, internalFormat, format, type};
    if (storage == m_textureStorage[unit]) {
        // The storage is kept: re-specifying it for every picture would make the driver free and
        // allocate it again each time.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, data);
        return;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, data);
    m_textureStorage[unit] = storage;
}

void ClientGLWidget::paintGLRGB(wek::VideoFrame* frame) {
    if (!m_renderingActive) return;
    const bool quads = m_renderQuads.load();
    if (!quads && !m_shaderRGB.linked) return;  // no program: nothing would show
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_textures[0]);
    const int w = frame->width();
    const int h = frame->height();
    switch (frame->colorScheme()) {
        case wek::RGB24:
            uploadPlane(0, frame->plane0(), w, h, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE);
            break;
        case wek::RGBA:
            uploadPlane(0, frame->plane0(), w, h, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
            break;
        case wek::RGB10A2:
            uploadPlane(0, frame->plane0(), w, h, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
            break;
        default:
            break;
    }
    if (quads) {
        glUseProgram(0);
        drawQuads();
    } else {
        glUseProgram(m_shaderRGB.program);
        glUniform1i(m_shaderRGB.samplers[0], 0);
        drawTriangles();
    }
    glFinish();
}

void ClientGLWidget::setChromaScale(const ShaderSet& set, const wek::VideoFrame& frame, bool halved) {
    if (set.chromaScale < 0) return;
    if (!halved) {
        glUniform2f(set.chromaScale, 1.0f, 1.0f);
        return;
    }
    const int w = frame.width();
    const int h = frame.height();
    glUniform2f(set.chromaScale, w > 0 ? static_cast<float>(w) / (2.0f * halfUp(w)) : 1.0f,
                h > 0 ? static_cast<float>(h) / (2.0f * halfUp(h)) : 1.0f);
}

void ClientGLWidget::paintGLPlanar(wek::VideoFrame* frame, ShaderSet& set, bool chromaHalved) {
    if (!m_renderingActive || !set.linked) return;
    glUseProgram(set.program);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    const int w = frame->width();
    const int h = frame->height();
    const int cw = chromaHalved ? halfUp(w) : w;
    const int ch = chromaHalved ? halfUp(h) : h;
    uploadPlane(2, frame->plane2(), cw, ch, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    uploadPlane(1, frame->plane1(), cw, ch, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    uploadPlane(0, frame->plane0(), w, h, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    for (int i = 0; i < 3; ++i) glUniform1i(set.samplers[i], i);
    setChromaScale(set, *frame, chromaHalved);
    glActiveTexture(GL_TEXTURE0);
    if (m_renderQuads) {
        drawQuads();
    } else {
        drawTriangles();
    }
    glFinish();
}

void ClientGLWidget::paintGLRGBp(wek::VideoFrame* frame) {
    paintGLPlanar(frame, m_shaderRGBp, false);
}
void ClientGLWidget::paintGLYUV420p(wek::VideoFrame* frame) {
    paintGLPlanar(frame, m_shaderYUV420p, true);
}
void ClientGLWidget::paintGLYUV444p(wek::VideoFrame* frame) {
    paintGLPlanar(frame, m_shaderYUV444p, false);
}

void ClientGLWidget::paintGLNV(wek::VideoFrame* frame) {
    if (!m_renderingActive || !m_shaderNV12.linked) return;
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glUseProgram(m_shaderNV12.program);
    const int w = frame->width();
    const int h = frame->height();
    // The interleaved chroma plane: (h + 1) / 2 rows of (w + 1) / 2 U,V pairs.
    uploadPlane(1, frame->plane1(), halfUp(w), halfUp(h), GL_RG16, GL_RG, GL_UNSIGNED_BYTE);
    uploadPlane(0, frame->plane0(), w, h, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    glUniform1i(m_shaderNV12.samplers[0], 0);
    glUniform1i(m_shaderNV12.samplers[1], 1);
    setChromaScale(m_shaderNV12, *frame, true);
    glActiveTexture(GL_TEXTURE0);
    if (m_renderQuads) {
        drawQuads();
    } else {
        drawTriangles();
    }
    glFinish();
}

void ClientGLWidget::drawTriangles() {
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_TRUE, kVertexStride, nullptr);
    glDrawArrays(GL_TRIANGLE_FAN, 0, kVertexCount);
}

void ClientGLWidget::drawQuads() {
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}
