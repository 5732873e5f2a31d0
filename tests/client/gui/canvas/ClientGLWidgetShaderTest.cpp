// ClientGLWidgetShaderTest.cpp
//
// The canvas's shader programs: replacement files and what goes wrong with them, the settings
// that choose programs and rendering mode, and their release.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <cstdio>
#include <fstream>
#include <functional>

#include "CanvasTestSupport.h"
#include "CapturingChannel.h"
#include "ClientConfigKeys.h"
#include "ClientGLWidget.h"
#include "ClientShaderSources.h"

using wektest::CountingAllocator;

namespace {

// Reaches the current text of a text setting past its list of allowed values (a value the
// program could only meet through a damaged configuration).
struct StringSettingAccess : wek::ConfigStringValue {
    // Naming the member through this derived struct passes the access check, yet the result is
    // typed as a pointer into the base. It can therefore be applied with .* to the setting object
    // itself, and the write skips whatever set() would check.
    static std::string wek::ConfigValue<std::string>::*current() { return &StringSettingAccess::m_current; }
};

// The members are public because the makePath functions below reach m_dir, m_files and write()
// through a plain CanvasShaderTest reference.
class CanvasShaderTest : public ::testing::Test {
public:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the template has to be a writable array and
        // not a string literal.
        char dir[] = "/tmp/velmora-shaders-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override {
        m_canvas.reset();
        // The settings are globals that outlive the fixture. A path left in one would point the
        // next test's canvas at a file that is deleted below.
        for (wek::ConfigFilePathValue* setting :
             {&wek::s_vertexShaderRGB, &wek::s_fragmentShaderRGB, &wek::s_vertexShaderRGBp,
              &wek::s_fragmentShaderRGBp, &wek::s_vertexShaderNV12, &wek::s_fragmentShaderNV12,
              &wek::s_vertexShaderYUV420p, &wek::s_fragmentShaderYUV420p, &wek::s_vertexShaderYUV444p,
              &wek::s_fragmentShaderYUV444p})
            setting->setString("");
        wek::g_hwColorConversion.set(true);
        // The canvas itself switches this one off when it meets an unknown rendering mode, so it
        // is restored here along with the settings the tests change.
        wek::g_useNativeClientDecoder.set(true);
        wek::g_openGLRenderMode.set("normal");
        // rmdir removes only an empty directory, so the files go first. A symbolic link on the
        // list is removed itself, not its target.
        for (const std::string& file : m_files) std::remove(file.c_str());
        ::rmdir(m_dir.c_str());
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = m_dir + "/" + name;
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a canvas reads it.
        std::ofstream(path, std::ios::binary) << text;
        m_files.push_back(path);
        return path;
    }
    ClientGLWidget& show() {
        // Settings must be in place before this call, since the canvas reads them while it is
        // created and shown. A second call destroys the earlier canvas, so references returned
        // before are dead.
        m_canvas = wektest::shownCanvas(48, 32);
        m_name = m_canvas->getName();
        return *m_canvas;
    }
    bool logged(const std::string& part) { return m_log.channel().contains(m_name + ": " + part); }

    std::string m_dir;
    std::vector<std::string> m_files;
    std::string m_name;
    wektest::ScopedCaptureLogger m_log{"trace"};
    CountingAllocator m_allocator;
    std::unique_ptr<ClientGLWidget> m_canvas;
};

TEST_F(CanvasShaderTest, BuiltInProgramsSupportEveryShaderFormat) {
    ClientGLWidget& canvas = show();
    for (wek::WekColorFormat format : {wek::RGB24, wek::GBRP, wek::NV12, wek::YUV420p, wek::YUV444p})
        EXPECT_TRUE(canvas.supports(format)) << format;
    for (wek::WekColorFormat format : {wek::RGBA, wek::RGB10A2, wek::BGR24})
        EXPECT_FALSE(canvas.supports(format)) << format;
    EXPECT_TRUE(logged("Using build-in vertex shader"));
    EXPECT_TRUE(logged("Using build-in fragment shader"));
}

struct FileCase {
    const char* what;
    wek::ConfigFilePathValue* setting;
    wek::WekColorFormat format;
    // Takes the fixture because the file belongs in its directory and on its delete list; called
    // just before the case's canvas is created.
    std::function<std::string(CanvasShaderTest&)> makePath;  // the file the setting names
    // True where the built-in source takes over or the text read is still a valid program; false
    // where a file was read but does not give a usable program.
    bool formatSupported;
    std::vector<std::string> lines;  // expected, each after "<name>: "
};

std::string validNV12Fragment() {
    return fragmentShaderSrcNV12;
}

TEST_F(CanvasShaderTest, ShaderFilesReplaceOrFallBackFormatByFormat) {
    // The built-in source stands in front, so the first 10485760 bytes hold the whole program and
    // end among the x's. What is read still compiles, because the cut only shortens a comment.
    const std::string tenMiB = std::string(fragmentShaderSrcNV12) + "//" + std::string(10485760, 'x') +
                               "\n";  // cut inside the comment
    const std::vector<FileCase> cases = {
        {"missing file",
         &wek::s_fragmentShaderNV12,
         wek::NV12,
         [](CanvasShaderTest& t) { return t.m_dir + "/missing.frag"; },
         true,
         {"Can't read '<path>'", "Defaulting to build-in fragment shader"}},
        {"syntax error",
         &wek::s_fragmentShaderYUV420p,
         wek::YUV420p,
         [](CanvasShaderTest& t) {
             return t.write("broken.frag", "#version 120\nvoid main() { gl_FragColor = ; }\n");
         },
         false,
         {"Loading fragment shader code from '<path>'", "fragment shader not compiled", "Reason '"}},
        {"renamed sampler",
         &wek::s_fragmentShaderNV12,
         wek::NV12,
         [](CanvasShaderTest& t) {
             std::string text = validNV12Fragment();
             // The declaration ends in a semicolon and the uses in a comma, so both forms are
             // renamed. The shader then still compiles, and the failure comes only when the canvas
             // looks up 'texture1'. The loop ends because the new name no longer contains the text
             // searched for.
             text.replace(text.find("texture1;"), 9, "textureUV;");
             for (std::size_t at; (at = text.find("texture1,")) != std::string::npos;)
                 text.replace(at, 9, "textureUV,");
             return t.write("renamed.frag", text);
         },
         false,
         {"Error assigning uniform of 'texture1' to NV12 shader program"}},
        {"file of 10 MiB",
         &wek::s_fragmentShaderNV12,
         wek::NV12,
         [tenMiB](CanvasShaderTest& t) { return t.write("large.frag", tenMiB); },
         true,
         {"File size of '<path>' properly too large, read 10485760 bytes"}},
        {"symbolic link",
         &wek::s_fragmentShaderNV12,
         wek::NV12,
         [](CanvasShaderTest& t) {
             // The target is deliberately broken: if the link were followed, the shader would fail
             // to compile and NV12 would be unsupported. Support for NV12 thus shows that the
             // built-in source was used.
             const std::string target = t.write("target.frag", "#version 120\nvoid main() { broken }\n");
             const std::string link = t.m_dir + "/link.frag";
             EXPECT_EQ(::symlink(target.c_str(), link.c_str()), 0);
             t.m_files.push_back(link);
             return link;
         },
         true,
         {"Can't read '<path>'", "Defaulting to build-in fragment shader"}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.makePath(*this);
        c.setting->setString(path);
        // Cleared before the canvas is created, so that a line logged for an earlier case can't
        // satisfy this one.
        m_log.channel().clear();
        ClientGLWidget& canvas = show();
        EXPECT_EQ(canvas.supports(c.format), c.formatSupported);
        for (wek::WekColorFormat other : {wek::RGB24, wek::GBRP, wek::NV12, wek::YUV420p, wek::YUV444p})
            if (other != c.format) EXPECT_TRUE(canvas.supports(other)) << other;
        if (!c.formatSupported) EXPECT_EQ(canvas.shaderProgram(c.format), 0u);  // released
        // Copied, not referenced, because the placeholder is replaced by the path of this run.
        for (std::string line : c.lines) {
            const std::size_t at = line.find("<path>");
            if (at != std::string::npos) line.replace(at, 6, path);
            EXPECT_TRUE(logged(line)) << "missing line: " << line;
        }
        // Without this the fault would carry over: a broken YUV420p file, for example, would fail
        // the check of the other formats in the next NV12 case.
        c.setting->setString("");
    }
}

TEST_F(CanvasShaderTest, CompileFailureLogsTheReasonAndItsLength) {
    wek::s_fragmentShaderRGBp.setString(write("broken.frag", "#version 120\nvoid main() { nonsense; }\n"));
    show();
    bool lengthLine = false;
    bool reasonLine = false;
    // Two critical lines share the form "Reason '...'": one holds the length of the compiler's
    // log, the other its text. Cutting off the prefix and the closing quote leaves the inner part;
    // digits alone, such as 57, count as the length, and a text naming the bad identifier as the
    // reason.
    for (const auto& line : m_log.channel().lines()) {
        if (line.priority != Poco::Message::PRIO_CRITICAL) continue;
        const std::string prefix = m_name + ": Reason '";
        if (line.text.rfind(prefix, 0) != 0) continue;
        const std::string inner = line.text.substr(prefix.size(), line.text.size() - prefix.size() - 1);
        if (!inner.empty() && inner.find_first_not_of("0123456789") == std::string::npos)
            lengthLine = std::stoi(inner) > 0;
        else if (inner.find("nonsense") != std::string::npos)
            reasonLine = true;
    }
    EXPECT_TRUE(lengthLine);
    EXPECT_TRUE(reasonLine);
    // Either message will do, since it depends on the driver whether the undeclared name is
    // reported on compiling or on linking.
    EXPECT_TRUE(logged("RGBp shader program not compiled") || logged("fragment shader not compiled"));
    EXPECT_FALSE(m_canvas->supports(wek::GBRP));
}

// A replacement vertex shader that declares another attribute first still gets its position
// from generic attribute 0, the only one fed.
TEST_F(CanvasShaderTest, PositionIsAttributeZeroWhateverTheFileDeclaresFirst) {
    // The offset is used, so that it stays an active attribute, but as it is not fed it keeps the
    // GL default of zero and moves nothing. If it took location 0, position would be the unfed one
    // and the quad would collapse to a point.
    wek::s_vertexShaderRGB.setString(
        write("second.vert",
              "#version 120\n"
              "\n"
              "attribute vec2 offset;\n"
              "attribute vec2 position;\n"
              "varying vec2 texcoord;\n"
              "void main() {\n"
              "    texcoord = position * vec2(0.5, -0.5) + vec2(0.5, 0.5) + 0.001 * offset;\n"
              "    gl_Position = vec4(position.x, position.y, 0.0, 1.0);\n"
              "}\n"));
    ClientGLWidget& canvas = show();
    ASSERT_TRUE(canvas.supports(wek::RGB24));
    const wektest::Picture bars = wektest::colourBars(48, 32);
    wektest::TestFrame* frame = m_allocator.make(wek::RGB24, 48, 32, 0);
    wektest::fill(*frame, bars);
    canvas.renderVideoFrame(frame);
    EXPECT_EQ(wektest::largestDifference(canvas.grabFramebuffer(), bars.rgb, 48, 32), 0);
}

TEST_F(CanvasShaderTest, WithoutColourConversionOnlyRGB24IsSupported) {
    wek::g_hwColorConversion.set(false);
    ClientGLWidget& canvas = show();
    EXPECT_TRUE(logged("Shader color conversion disabled"));
    EXPECT_TRUE(canvas.supports(wek::RGB24));
    for (wek::WekColorFormat format : {wek::GBRP, wek::NV12, wek::YUV420p, wek::YUV444p})
        EXPECT_FALSE(canvas.supports(format)) << format;
}

// RGB24 is claimed only when something can draw it: a broken RGB program in the "normal" mode
// leaves it unsupported (and undrawn), while the planar formats stay.
TEST_F(CanvasShaderTest, BrokenRGBProgramIsNotClaimed) {
    wek::s_fragmentShaderRGB.setString(
        write("rgb.frag", "#version 120\nvoid main() { gl_FragColor = x; }\n"));
    ClientGLWidget& canvas = show();
    EXPECT_FALSE(canvas.supports(wek::RGB24));
    EXPECT_TRUE(canvas.supports(wek::YUV420p));

    // RGB24 is the only format left without colour conversion, and its program is still the broken
    // one, so the second canvas has nothing to draw with and suggests the other mode.
    wek::g_hwColorConversion.set(false);
    m_log.channel().clear();
    show();
    EXPECT_TRUE(logged("Can't load shader for rendering stream"));
    EXPECT_TRUE(logged("Try to set 'Client.openGLRenderMode' to 'quads'"));
}

TEST_F(CanvasShaderTest, UnknownRenderingModeTurnsNativeDecodingOff) {
    wek::g_openGLRenderMode.*StringSettingAccess::current() = "fast";
    ClientGLWidget& canvas = show();
    // Put back as soon as the canvas has read it; the checks below look at what the canvas made of
    // it.
    wek::g_openGLRenderMode.*StringSettingAccess::current() = "normal";
    EXPECT_TRUE(logged("Turning off OpenGL rendering"));
    EXPECT_FALSE(wek::g_useNativeClientDecoder.get());
    EXPECT_FALSE(canvas.rendersQuads());
    EXPECT_TRUE(canvas.supports(wek::YUV420p));
}

TEST_F(CanvasShaderTest, UnloadingReleasesAllFivePrograms) {
    ClientGLWidget& canvas = show();
    // The names are collected before unloading, because shaderProgram() can't be relied on for
    // them once the programs are released.
    std::vector<unsigned> programs;
    for (wek::WekColorFormat format : {wek::RGB24, wek::GBRP, wek::NV12, wek::YUV420p, wek::YUV444p}) {
        programs.push_back(canvas.shaderProgram(format));
        EXPECT_NE(programs.back(), 0u) << format;
    }
    // Both the release and the queries need the canvas's context to be current. glIsProgram stays
    // true for a deleted program that is still in use, so false also shows that none was left
    // bound.
    canvas.makeCurrent();
    canvas.unloadShaders();
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    for (unsigned program : programs) EXPECT_FALSE(gl->glIsProgram(program)) << program;
    canvas.doneCurrent();
    for (wek::WekColorFormat format : {wek::RGB24, wek::GBRP, wek::NV12, wek::YUV420p, wek::YUV444p})
        EXPECT_FALSE(canvas.supports(format)) << format;
}

}  // namespace
