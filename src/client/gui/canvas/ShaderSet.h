// ShaderSet.h
//
// One colour format's shader program as the canvas widget builds it: the program, its two
// shaders, the locations of its samplers "texture0".."texture2" and whether it is ready to draw.
// Built, used and released on the user-interface thread; `linked` is also read by other threads.

#ifndef SHADERSET_H
#define SHADERSET_H

#include <atomic>

struct ShaderSet {
    unsigned program = 0;         // GL program name, 0 when none
    unsigned fragmentShader = 0;  // GL shader names, 0 when none
    unsigned vertexShader = 0;
    int samplers[3] = {0, 0, 0};  // locations of "texture0", "texture1", "texture2"
    // Location of the optional "chromaScale" uniform of the 4:2:0 programs (-1 when absent): it
    // maps the picture onto the chroma texture at its stored size (see the built-in sources).
    int chromaScale = -1;
    // The program linked and every sampler was found.
    std::atomic<bool> linked{false};
};

#endif  // SHADERSET_H
