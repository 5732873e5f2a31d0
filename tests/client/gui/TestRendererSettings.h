// TestRendererSettings.h
//
// What the GUI test programs set in their own environment for the software OpenGL renderer
// (Mesa's llvmpipe), many programs sharing the machine and one virtual X server. The programs the
// tests start as a user would (ProgramRun) do not inherit them: they run with the renderer's own
// defaults.

#ifndef VELMORA_TEST_TESTRENDERERSETTINGS_H
#define VELMORA_TEST_TESTRENDERERSETTINGS_H

namespace wektest {

struct RendererSetting {
    const char* name;
    const char* value;
};

inline constexpr RendererSetting kTestRendererSettings[] = {
    // No shader cache: it would live in the program's own new, empty cache directory and only
    // cost compile-and-write work and a writer thread per display connection, whose exit holds up
    // the program's end.
    {"MESA_SHADER_CACHE_DISABLE", "true"},
    // No rasterizer threads (one per core, in the program and again in the web engine's GPU
    // thread): with several programs drawing at once they only add contention; the renderer then
    // draws in the calling thread.
    {"LP_NUM_THREADS", "0"},
};

}  // namespace wektest

#endif  // VELMORA_TEST_TESTRENDERERSETTINGS_H
