// ClientGLWidgetShaders.cpp
//
// The canvas widget's five shader programs: built from the built-in sources or from the files
// the "Client.OpenGL.<V|F>Shader<format>" settings name, their samplers located, and released.
// User-interface thread, with the widget's context current.

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "ClientConfigKeys.h"
#include "ClientGLWidget.h"
#include "ClientShaderSources.h"
#include "WekFileUtils.h"
#include "WekLogger.h"

namespace {

// Largest shader file read: a longer file is cut to one byte less, with a warning.
constexpr std::size_t kShaderFileLimit = 10485760;

}  // namespace

// A format's sources, settings and log texts.
struct ClientGLWidget::ShaderTexts {
    // Null stands for a stage without a built-in source: with no file configured either,
    // loadSingleShader() then skips the stage and still reports success.
    const char* vertexSrc;
    // Dereferenced without a check when the program is built, so both file settings must be given
    // even for a format that uses its built-in sources.
    wek::ConfigFilePathValue* vertexFile;
    const char* fragmentSrc;
    wek::ConfigFilePathValue* fragmentFile;
    // From 1 to 3: the count indexes ShaderSet::samplers, which has three entries, as well as
    // m_textures.
    int samplerCount;
    bool bindEachUnit;           // make unit i active and bind texture i before each sampler
    const char* reprogramming;   // debug
    const char* programming;     // trace
    const char* programFailure;  // critical
    const char* compiled;
    int compiledLevel;
    const char* notCompiled;    // critical
    // Starts with the quote that closes the sampler name, because loadProgram() opens it: "Error
    // assigning uniform of 'texture0" is followed by "' to shader program".
    const char* errorWords;     // after "Error assigning uniform of 'texture<i>"
    // Also ends with an open quote; loadProgram() appends the location and closes it.
    const char* assignedWords;  // after "Assigned uniform of 'texture<i>"
};

// Builds the program for packed RGB. One texture carries the whole picture, so binding unit 0
// alone covers its single sampler.
bool ClientGLWidget::loadShadersRGB() {
    // The table is filled on the first call and kept. It copies the built-in source pointers as
    // they are then, but holds the file settings by address, so each load asks those again.
    static const ShaderTexts texts = {vertexShaderSrcRGB,
                                      &wek::s_vertexShaderRGB,
                                      fragmentShaderSrcRGB,
                                      &wek::s_fragmentShaderRGB,
                                      1,
                                      false,
                                      "Reprogramming OpenGL shader",
                                      "Programming OpenGL shader",
                                      "Can't create OpenGL program object",
                                      "RGB shader program compiled",
                                      wek::WEK_LOG_TRACE,
                                      "RGB shader program not compiled",
                                      "' to shader program",
                                      "' to shader program '"};
    return loadProgram(m_shaderRGB, texts);
}

// Builds the program for planar GBRP. All three samplers are located, but with bindEachUnit false
// only unit 0 is made active and bound during the load.
bool ClientGLWidget::loadShadersRGBp() {
    static const ShaderTexts texts = {vertexShaderSrcRGBp,
                                      &wek::s_vertexShaderRGBp,
                                      fragmentShaderSrcRGBp,
                                      &wek::s_fragmentShaderRGBp,
                                      3,
                                      false,
                                      "Reprogramming OpenGL RGBp shader",
                                      "Programming OpenGL RGBp shader",
                                      "Can't create OpenGL program object",
                                      "RGBp shader program compiled",
                                      wek::WEK_LOG_DEBUG,
                                      "RGBp shader program not compiled",
                                      "' to shader program",
                                      "' to shader program '"};
    return loadProgram(m_shaderRGBp, texts);
}

// Builds the program for NV12, whose two samplers are one for luma and one for the interleaved
// chroma; units 0 and 1 are both bound on the way.
bool ClientGLWidget::loadShadersNV12() {
    static const ShaderTexts texts = {vertexShaderSrcNV12,
                                      &wek::s_vertexShaderNV12,
                                      fragmentShaderSrcNV12,
                                      &wek::s_fragmentShaderNV12,
                                      2,
                                      true,
                                      "Reprogramming OpenGL NV12 shaders",
                                      "Programming OpenGL NV12 shaders",
                                      "Can't create OpenGL program object",
                                      "NV12 shader program compiled",
                                      wek::WEK_LOG_TRACE,
                                      "NV12 shader program not compiled",
                                      "' to NV12 shader program",
                                      "' to NV12 shader program '"};
    const bool linked = loadProgram(m_shaderNV12, texts);
    if (linked) WEK_LOG(wek::WEK_LOG_DEBUG, "Loaded NV12 shaders");
    return linked;
}

// Builds the program for YUV420p. It shares the built-in fragment source with YUV444p but has its
// own program and its own file settings, so replacing the shader of one format leaves the other as
// it was.
bool ClientGLWidget::loadShadersYUV420p() {
    static const ShaderTexts texts = {vertexShaderSrcYUV420p,
                                      &wek::s_vertexShaderYUV420p,
                                      fragmentShaderSrcYUV,
                                      &wek::s_fragmentShaderYUV420p,
                                      3,
                                      true,
                                      "Reprogramming OpenGL YUV420p shaders",
                                      "Programming OpenGL YUV420p shaders",
                                      "Can't create OpenGL YUV420p program object",
                                      "YUV420p shader program compiled",
                                      wek::WEK_LOG_DEBUG,
                                      "YUV420p shader program not compiled",
                                      "' to yuv420p shader program",
                                      "' to yuv420p shader program '"};
    return loadProgram(m_shaderYUV420p, texts);
}

// Builds the program for YUV444p from the shared planar source. That source multiplies the chroma
// coordinate by chromaScale, and uniforms are zero after a link, so drawing needs the scale set
// here too: (1, 1) for chroma planes of full size.
bool ClientGLWidget::loadShadersYUV444p() {
    static const ShaderTexts texts = {vertexShaderSrcYUV444p,
                                      &wek::s_vertexShaderYUV444p,
                                      fragmentShaderSrcYUV,
                                      &wek::s_fragmentShaderYUV444p,
                                      3,
                                      true,
                                      "Reprogramming OpenGL YUV444p shaders",
                                      "Programming OpenGL YUV444p shaders",
                                      "Can't create OpenGL YUV444p program object",
                                      "YUV444p shader program compiled",
                                      wek::WEK_LOG_TRACE,
                                      "YUV444p shader program not compiled",
                                      "' to yuv444p shader program",
                                      "' to yuv444p shader program '"};
    return loadProgram(m_shaderYUV444p, texts);
}

// Builds one format's program from scratch: drop the old set, create the program, compile and
// attach both stages, link, then find the uniforms. Each failure after that start goes through
// releaseShaderSet(), so the caller gets either a complete set with `linked` true or an empty one
// with program 0.
bool ClientGLWidget::loadProgram(ShaderSet& set, const ShaderTexts& texts) {
    const std::string name = getName();
    // The old set must go before a rebuild, since the calls below overwrite its names and nothing
    // else here would know which objects to delete.
    if (set.program != 0 && glIsProgram(set.program)) {
        WEK_LOG(wek::WEK_LOG_DEBUG, name << ": " << texts.reprogramming);
        releaseShaderSet(set);
    } else {
        WEK_LOG(wek::WEK_LOG_TRACE, name << ": " << texts.programming);
    }
    set.program = glCreateProgram();
    if (set.program == 0) {
        WEK_LOG(wek::WEK_LOG_CRITICAL, name << ": " << texts.programFailure);
        releaseShaderSet(set);
        return false;
    }
    // The vertex stage comes first and a failure there skips the fragment stage. Both calls store
    // the shader name in the set before compiling, which lets the release below delete a shader
    // that did not compile.
    if (!loadSingleShader(texts.vertexSrc, *texts.vertexFile, set.vertexShader, true, set.program) ||
        !loadSingleShader(texts.fragmentSrc, *texts.fragmentFile, set.fragmentShader, false, set.program)) {
        releaseShaderSet(set);
        return false;
    }
    // Only generic attribute 0 is fed (and immediate-mode vertices alias it): the position must
    // be there whatever the shader text declares first.
    glBindAttribLocation(set.program, 0, "position");
    // Attribute bindings take effect at the next link, so the binding above has to stay ahead of
    // this call.
    glLinkProgram(set.program);
    // Starts as false so that a status query that writes nothing counts as a failed link.
    GLint linked = GL_FALSE;
    glGetProgramiv(set.program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        WEK_LOG(wek::WEK_LOG_CRITICAL, name << ": " << texts.notCompiled);
        releaseShaderSet(set);
        return false;
    }
    WEK_LOG(texts.compiledLevel, name << ": " << texts.compiled);

    // The index i is at once the texture unit, the entry of m_textures and the digit in the
    // sampler name. The last unit bound stays active afterwards: unit 1 for NV12, unit 2 for the
    // two planar YUV formats, unit 0 for RGB and RGBp.
    for (int i = 0; i < texts.samplerCount; ++i) {
        if (texts.bindEachUnit || i == 0) {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, m_textures[i]);
        }
        const std::string sampler = "texture" + std::to_string(i);
        // Location 0 is valid and -1 means not found. GL also reports -1 for a uniform that is
        // declared but has no effect on the output, so a replacement shader must really use each
        // of its samplers.
        set.samplers[i] = glGetUniformLocation(set.program, sampler.c_str());
        if (set.samplers[i] < 0) {
            WEK_LOG(wek::WEK_LOG_CRITICAL,
                    name << ": Error assigning uniform of '" << sampler << texts.errorWords);
            // The program has linked by now but is given up all the same, since a plane without a
            // sampler could not be drawn.
            releaseShaderSet(set);
            return false;
        }
        WEK_LOG(wek::WEK_LOG_TRACE, name << ": Assigned uniform of '" << sampler << texts.assignedWords
                                         << set.samplers[i] << "'");
    }
    // A missing chromaScale is accepted and stays -1, unlike a missing sampler.
    set.chromaScale = glGetUniformLocation(set.program, "chromaScale");
    // Set last: a thread that reads true from this atomic also sees the program name and the
    // locations written before it.
    set.linked = true;
    return true;
}

// Chooses the source of one stage, compiles it and attaches it to `program`. A configured file
// wins; if it can't be opened the built-in source is used, and without one the load fails. A file
// that opens but doesn't compile is an error and does not fall back to the built-in text.
bool ClientGLWidget::loadSingleShader(const char* defaultSrc, wek::ConfigFilePathValue& file,
                                      unsigned& shaderId, bool isVertex, unsigned program) {
    const std::string name = getName();
    const char* type = isVertex ? "vertex" : "fragment";
    // Owns the file text that `source` may point into, so it must live until the last use of
    // `source`, including the log after a failed compilation.
    std::unique_ptr<char[]> buffer;
    const char* source = defaultSrc;

    file.get();  // loads the setting on first use
    // An empty file name means that no replacement is configured.
    if (!file.fileName().empty()) {
        const std::string path = file.value();
        WEK_LOG(wek::WEK_LOG_NOTICE, name << ": Loading " << type << " shader code from '" << path << "'");
        // Always the full 10 MiB (10 x 1024 x 1024) and one byte more, whatever the file's size. A
        // failed allocation ends the load even when a built-in source exists.
        buffer.reset(new (std::nothrow) char[kShaderFileLimit + 1]);
        if (!buffer) {
            WEK_LOG(wek::WEK_LOG_CRITICAL, "Malloc error in loadSingleShader");
            return false;
        }
        // Never follows a symbolic link in the last path element.
        FILE* in = wek::wekOpenFile(path, wek::OPEN_READ, true, false, false);
        if (in) {
            std::size_t length = 0;
            // fread may deliver less than asked for, so reading goes on until it returns 0, at the
            // end of the file or on a read error, or until the limit is reached.
            while (length < kShaderFileLimit) {
                const std::size_t got = std::fread(buffer.get() + length, 1, kShaderFileLimit - length, in);
                if (got == 0) break;
                length += got;
            }
            std::fclose(in);
            // A file of exactly the limit looks the same as a longer one, so it is cut as well: of
            // 10485760 bytes, 10485759 are kept.
            if (length == kShaderFileLimit) {
                WEK_LOG(wek::WEK_LOG_WARNING, name << ": File size of '" << path
                                                   << "' properly too large, read " << kShaderFileLimit
                                                   << " bytes");
                length = kShaderFileLimit - 1;
            }
            // The terminator is needed because the text is logged and handed to GL as a C string.
            // A zero byte inside the file therefore ends the source early, and an empty file gives
            // an empty source, not the built-in one.
            buffer[length] = '\0';
            source = buffer.get();
            WEK_LOG(wek::WEK_LOG_DEBUG, name << ": Shader source (" << type << "):\n" << source);
        } else {
            WEK_LOG(wek::WEK_LOG_WARNING, name << ": Can't read '" << path << "'");
            if (!defaultSrc) {
                WEK_LOG(wek::WEK_LOG_ERROR, name << ": No default " << type << " shader defined, giving up");
                return false;
            }
            WEK_LOG(wek::WEK_LOG_WARNING, name << ": Defaulting to build-in " << type << " shader");
            source = defaultSrc;
        }
    } else if (!defaultSrc) {
        // Success without a shader: shaderId keeps its value, nothing is attached, and the link in
        // loadProgram() decides whether the program works without this stage.
        WEK_LOG(wek::WEK_LOG_DEBUG, name << ": No " << type << " shader used");
        return true;
    } else {
        WEK_LOG(wek::WEK_LOG_TRACE, name << ": Using build-in " << type << " shader");
    }

    // shaderId refers to the field in the caller's set, so the new name is recorded there before
    // anything below can fail.
    shaderId = glCreateShader(isVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (shaderId == 0) {
        WEK_LOG(wek::WEK_LOG_CRITICAL, name << ": Can't create " << type << " shader object");
        return false;
    }
    // The null length array makes GL read up to the terminating zero. GL copies the text, so the
    // buffer may be freed on return.
    glShaderSource(shaderId, 1, &source, nullptr);
    glCompileShader(shaderId);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shaderId, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        WEK_LOG(wek::WEK_LOG_CRITICAL, name << ": " << type << " shader not compiled");
        WEK_LOG(wek::WEK_LOG_WARNING, name << ": Shader source (" << type << "):\n" << source);
        GLint logLength = 0;
        glGetShaderiv(shaderId, GL_INFO_LOG_LENGTH, &logLength);
        WEK_LOG(wek::WEK_LOG_CRITICAL, name << ": Reason '" << logLength << "'");
        // GL's length includes the terminator and is 0 when there is no log. One spare byte and
        // the zero fill keep the text terminated in each case: a length of 0 gives two zero bytes,
        // logged as an empty reason.
        std::vector<char> log(static_cast<std::size_t>(logLength > 0 ? logLength : 1) + 1, '\0');
        glGetShaderInfoLog(shaderId, static_cast<GLsizei>(log.size()), nullptr, log.data());
        WEK_LOG(wek::WEK_LOG_CRITICAL, name << ": Reason '" << log.data() << "'");
        return false;  // the caller's release deletes the shader
    }
    WEK_LOG(wek::WEK_LOG_DEBUG, name << ": " << type << " shader compiled");
    glAttachShader(program, shaderId);
    return true;
}

// Deletes a set's GL objects and forgets their names. An attached shader is only marked by
// glDeleteShader and goes when the program does. While m_glReady is false the names are dropped
// without GL calls. Since they become 0, a second call deletes nothing. The uniform locations keep
// their old values, so they mean something only while `linked` is true.
void ClientGLWidget::releaseShaderSet(ShaderSet& set) {
    if (m_glReady) {
        if (set.vertexShader != 0) glDeleteShader(set.vertexShader);
        if (set.fragmentShader != 0) glDeleteShader(set.fragmentShader);
        if (set.program != 0) glDeleteProgram(set.program);
    }
    set.program = 0;
    set.vertexShader = 0;
    set.fragmentShader = 0;
    set.linked = false;
}

// Loads the programs that the settings call for. With colour conversion on, the result covers the
// four conversion programs; with it off, only the RGB program matters, and not even that when
// drawing quads.
bool ClientGLWidget::loadShaders() {
    const bool quads = m_renderQuads.load();
    if (wek::g_hwColorConversion.get()) {
        // The RGB result is not part of the return value here; a failure shows in the log and in
        // the set's `linked` flag.
        if (!quads) loadShadersRGB();
        bool all = loadShadersRGBp();
        // The load stands left of && so that it runs even after an earlier failure. If NV12 fails,
        // YUV420p and YUV444p are still built and stay usable, though the function returns false.
        all = loadShadersNV12() && all;
        all = loadShadersYUV420p() && all;
        all = loadShadersYUV444p() && all;
        return all;
    }
    WEK_LOG(wek::WEK_LOG_DEBUG, getName() << ": Shader color conversion disabled");
    // Quads are drawn without the RGB program, so there is nothing to load.
    if (quads) return true;
    if (!loadShadersRGB()) {
        WEK_LOG(wek::WEK_LOG_CRITICAL, getName() << ": Can't load shader for rendering stream");
        WEK_LOG(wek::WEK_LOG_CRITICAL, getName() << ": Try to set 'Client.openGLRenderMode' to 'quads'");
        return false;
    }
    return true;
}

// Like the other unload functions, returns true whether or not a program was loaded, because
// releasing an empty set does nothing.
bool ClientGLWidget::unloadShadersRGB() {
    WEK_LOG(wek::WEK_LOG_TRACE, "Unloading RGB shaders");
    releaseShaderSet(m_shaderRGB);
    return true;
}

bool ClientGLWidget::unloadShadersRGBp() {
    WEK_LOG(wek::WEK_LOG_TRACE, "Unloading RGBp shaders");
    releaseShaderSet(m_shaderRGBp);
    return true;
}

bool ClientGLWidget::unloadShadersNV12() {
    WEK_LOG(wek::WEK_LOG_TRACE, "Unloading NV12 shaders");
    releaseShaderSet(m_shaderNV12);
    return true;
}

bool ClientGLWidget::unloadShadersYUV420p() {
    releaseShaderSet(m_shaderYUV420p);
    return true;
}

bool ClientGLWidget::unloadShadersYUV444p() {
    releaseShaderSet(m_shaderYUV444p);
    return true;
}

// Releases all five sets whatever the settings say now, so programs loaded under earlier settings
// go too.
bool ClientGLWidget::unloadShaders() {
    WEK_LOG(wek::WEK_LOG_TRACE, getName() << ": Unloading shaders");
    unloadShadersRGB();
    unloadShadersRGBp();
    unloadShadersNV12();
    unloadShadersYUV420p();
    unloadShadersYUV444p();
    WEK_LOG(wek::WEK_LOG_TRACE, getName() << ": Done unloading shaders");
    return true;
}

// Gives the program name for a format, with GBRP served by the RGBp set. The result is 0 for a
// format without a program and for one not loaded; loadProgram() leaves a name other than 0 only
// after the link and the sampler lookup succeeded.
unsigned ClientGLWidget::shaderProgram(wek::WekColorFormat format) const {
    switch (format) {
        case wek::RGB24:
            return m_shaderRGB.program;
        case wek::GBRP:
            return m_shaderRGBp.program;
        case wek::NV12:
            return m_shaderNV12.program;
        case wek::YUV420p:
            return m_shaderYUV420p.program;
        case wek::YUV444p:
            return m_shaderYUV444p.program;
        default:
            return 0;
    }
}
