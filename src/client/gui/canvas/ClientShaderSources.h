// ClientShaderSources.h
//
// The built-in GLSL 1.20 sources of the canvas widget's shader programs. Every program takes the
// single attribute `position` (generic attribute 0, x and y from -1 to 1) and derives the
// texture coordinate from it, the first texture row at the top. Plane i of a picture is sampled
// from "texture<i>" on texture unit i. YUV input is BT.601 video range.
//
// The 4:2:0 programs (NV12, and the planar YUV program when it draws YUV420p) take the uniform
// vec2 "chromaScale": picture width / (2 x chroma width) and height / (2 x chroma height). The
// chroma planes are uploaded at their stored size of (w + 1) / 2 x (h + 1) / 2 samples; the scale
// makes pixel x read chroma sample x / 2 also for odd sizes. A replacement file may leave the
// uniform out (the canvas then sets nothing and odd sizes are sampled stretched).

#ifndef CLIENTSHADERSOURCES_H
#define CLIENTSHADERSOURCES_H

// One vertex shader for every program.
extern const char* vertexShaderSrcRGB;
extern const char* vertexShaderSrcRGBp;
extern const char* vertexShaderSrcYUV420p;
extern const char* vertexShaderSrcYUV444p;
extern const char* vertexShaderSrcNV12;
// Packed RGB: the texture as it is.
extern const char* fragmentShaderSrcRGB;
// Planar GBRP: green from texture0, blue from texture1, red from texture2.
extern const char* fragmentShaderSrcRGBp;
// NV12: luma from texture0, U and V from the red and green channels of texture1.
extern const char* fragmentShaderSrcNV12;
// Planar YUV (YUV420p and YUV444p): Y, U, V from texture0, texture1, texture2.
extern const char* fragmentShaderSrcYUV;

#endif  // CLIENTSHADERSOURCES_H
