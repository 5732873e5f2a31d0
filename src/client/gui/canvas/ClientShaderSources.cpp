// ClientShaderSources.cpp

#include "ClientShaderSources.h"

namespace {

// Maps clip space to texture space and flips y: position (-1, 1), the top left corner, gives
// texcoord (0, 0), and (1, -1) gives (1, 1).
const char* const kVertex =
    "#version 120\n"
    "\n"
    "attribute vec2 position;\n"
    "varying vec2 texcoord;\n"
    "void main() {\n"
    "    texcoord = position * vec2(0.5, -0.5) + vec2(0.5, 0.5);\n"
    "    gl_Position = vec4(position.x, position.y, 0.0, 1.0);\n"
    "}\n";

// Alpha is taken from the texture as well, whereas the other fragment shaders write 1.0.
const char* const kFragmentRGB =
    "#version 120\n"
    "\n"
    "uniform sampler2D texture0;\n"
    "varying vec2 texcoord;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(texture0, texcoord);\n"
    "}\n";

// The planes arrive in the order G, B, R, each as the red channel of its own texture, and are put
// back in order for the output.
const char* const kFragmentRGBp =
    "#version 120\n"
    "\n"
    "uniform sampler2D texture0;\n"
    "uniform sampler2D texture1;\n"
    "uniform sampler2D texture2;\n"
    "varying vec2 texcoord;\n"
    "void main() {\n"
    "    float g = texture2D(texture0, texcoord).r;\n"
    "    float b = texture2D(texture1, texcoord).r;\n"
    "    float r = texture2D(texture2, texcoord).r;\n"
    "    gl_FragColor = vec4(r, g, b, 1.0);\n"
    "}\n";

// The YUV to RGB formula shared by the NV12 and planar programs (BT.601, luma video range,
// chroma centred), clamped red, blue, green.
#define WEK_YUV_TO_RGB                               \
    "    y = 1.1643 * (y - 0.0625);\n"               \
    "    float r = y + 1.5958 * v;\n"                \
    "    float g = y - 0.39173 * u - 0.81290 * v;\n" \
    "    float b = y + 2.017 * u;\n"                 \
    "    r = clamp(r, 0.0, 1.0);\n"                  \
    "    b = clamp(b, 0.0, 1.0);\n"                  \
    "    g = clamp(g, 0.0, 1.0);\n"                  \
    "    gl_FragColor = vec4(r, g, b, 1.0);\n"

// The chroma texture must deliver U in red and V in green. Subtracting 0.5 centres them, so
// neutral chroma adds nothing. Luma 0.0625 becomes 0, and 235/255 becomes 1.1643 x 0.859, about
// 1.0.
const char* const kFragmentNV12 =
    "#version 120\n"
    "\n"
    "uniform sampler2D texture0;\n"
    "uniform sampler2D texture1;\n"
    "uniform vec2 chromaScale;\n"
    "varying vec2 texcoord;\n"
    "void main() {\n"
    "    float y = texture2D(texture0, texcoord).r;\n"
    "    vec4 uv = texture2D(texture1, texcoord * chromaScale);\n"
    "    float u = uv.r - 0.5;\n"
    "    float v = uv.g - 0.5;\n" WEK_YUV_TO_RGB "}\n";

// Example for chromaScale: a picture 5 wide has 3 chroma samples, so the scale is 5/6. Pixel 4 has
// its centre at 0.9, scaled to 0.75, which falls in sample 2 of 3.
const char* const kFragmentYUV =
    "#version 120\n"
    "\n"
    "uniform sampler2D texture0;\n"
    "uniform sampler2D texture1;\n"
    "uniform sampler2D texture2;\n"
    "uniform vec2 chromaScale;\n"
    "varying vec2 texcoord;\n"
    "void main() {\n"
    "    float y = texture2D(texture0, texcoord).r;\n"
    "    float u = texture2D(texture1, texcoord * chromaScale).r - 0.5;\n"
    "    float v = texture2D(texture2, texcoord * chromaScale).r - 0.5;\n" WEK_YUV_TO_RGB "}\n";

#undef WEK_YUV_TO_RGB

}  // namespace

// All five names share one text, so an edit to kVertex reaches each program.
const char* vertexShaderSrcRGB = kVertex;
const char* vertexShaderSrcRGBp = kVertex;
const char* vertexShaderSrcYUV420p = kVertex;
const char* vertexShaderSrcYUV444p = kVertex;
const char* vertexShaderSrcNV12 = kVertex;
const char* fragmentShaderSrcRGB = kFragmentRGB;
const char* fragmentShaderSrcRGBp = kFragmentRGBp;
const char* fragmentShaderSrcNV12 = kFragmentNV12;
// Serves YUV420p and YUV444p alike; only the value of chromaScale tells them apart.
const char* fragmentShaderSrcYUV = kFragmentYUV;
