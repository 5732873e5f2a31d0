// video_convert_bench.cpp
//
// Time per frame of YUV 4:2:0 to RGB24 and to RGBA at 1920x1080 and 3840x2160, on one core:
// the project's converters (best instruction set, SSSE3 and the scalar path), libswscale's unscaled
// conversion, and a memcpy of the output size as the physical floor. After the runs a summary
// gives each as milliseconds per frame and as ratios to libswscale and to the memcpy floor.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "ColorConversion.h"
#include "ColorConversionIsa.h"

namespace {

// Synthetic 4:2:0 picture with full-size luma and quarter-size chroma planes: at 1920x1080,
// 2073600 bytes of y and 518400 each of u and v. The fixed seed gives every converter and every
// run the same content. w and h are declared before the planes because the plane sizes are
// computed from them.
struct Yuv {
    int w, h;
    std::vector<std::uint8_t> y, u, v;
    Yuv(int width, int height) : w(width), h(height), y(w * h), u(w * h / 4), v(w * h / 4) {
        std::mt19937 random(42);
        // The remainder runs from 0 to 219, so samples stay within 16 to 235 in all three planes.
        for (auto* plane : {&y, &u, &v})
            for (auto& b : *plane) b = static_cast<std::uint8_t>(16 + random() % 220);
    }
};

// Builds each picture on first use and keeps it, so all converters read the same source planes.
// The key is the width alone, so benchmarked sizes must differ in width. References stay valid
// when another size is added, because a map does not move its elements.
const Yuv& picture(int w, int h) {
    static std::map<int, Yuv> pictures;
    auto it = pictures.find(w);
    if (it == pictures.end()) it = pictures.emplace(w, Yuv(w, h)).first;
    return it->second;
}

enum Target { ToRGB24 = 0, ToRGBA = 1 };

// Times one of the project's converters on the instruction set given. The output buffer is
// allocated and zeroed before the loop, so neither is timed.
void projectConvert(benchmark::State& state, Target target, wek::ColorConversionIsa::Isa isa) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Yuv& p = picture(w, h);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * (target == ToRGB24 ? 3 : 4));
    // The selection outlives this function, so it is made before the timed loop and set back to
    // the best one after it.
    wek::ColorConversionIsa::set(isa);
    for (auto _ : state) {
        if (target == ToRGB24)
            wek::YUV420ToRGB24intr(p.y.data(), p.u.data(), p.v.data(), w, w / 2, w, h, out.data());
        else
            wek::YUV420ToRGBA(p.y.data(), p.u.data(), p.v.data(), w, w / 2, w, h,
                              reinterpret_cast<std::uint32_t*>(out.data()), w);
        // Makes the output count as used and memory as changed, so the compiler cannot drop a
        // conversion whose result nobody reads.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    wek::ColorConversionIsa::set(wek::ColorConversionIsa::best());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

void swscaleConvert(benchmark::State& state, Target target) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Yuv& p = picture(w, h);
    const AVPixelFormat dstFormat = target == ToRGB24 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGBA;
    const int bpp = target == ToRGB24 ? 3 : 4;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * bpp);
    // Source and destination sizes are equal, so only the pixel format changes. The context is
    // made once, outside the timed loop.
    SwsContext* ctx =
        sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, dstFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!ctx) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    // Planar input needs three pointers with half-width chroma strides; the packed output uses
    // only the first plane, with a stride of 5760 bytes for RGB24 at width 1920.
    const std::uint8_t* src[4] = {p.y.data(), p.u.data(), p.v.data(), nullptr};
    const int srcStride[4] = {w, w / 2, w / 2, 0};
    std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {w * bpp, 0, 0, 0};
    for (auto _ : state) {
        // Converts the whole picture as a single slice, rows 0 to h.
        sws_scale(ctx, src, srcStride, 0, h, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

void memcpyFloor(benchmark::State& state, Target target) {
    const std::size_t bytes =
        static_cast<std::size_t>(state.range(0)) * state.range(1) * (target == ToRGB24 ? 3 : 4);
    // Both buffers are filled here, so their first-touch page faults fall outside the timing.
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Console output as usual, then one summary table with the ratios to libswscale.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Stores the time of each successful run under a key such as velmora_RGB24/1920/1080.
    // Aggregates such as means are left out, and a repeated run overwrites the earlier one.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_ms[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-36s %12s %14s %10s\n", "conversion / size", "ms per frame", "vs libswscale",
                    "vs memcpy");
        // These strings are the tail of the keys and must match the arguments registered in
        // sizes().
        for (const char* size : {"1920/1080", "3840/2160"}) {
            for (const char* target : {"RGB24", "RGBA"}) {
                const double reference = msOf(std::string("swscale_") + target + "/" + size);
                const double floor = msOf(std::string("memcpy_") + target + "/" + size);
                for (const char* kind :
                     {"velmora_", "velmora_ssse3_", "velmora_scalar_", "swscale_", "memcpy_"}) {
                    const std::string name = std::string(kind) + target + "/" + size;
                    // A benchmark excluded by a filter, or one that failed, has no entry and gets
                    // no row. If only the reference is absent, its ratio prints as 0.00.
                    if (!m_ms.count(name)) continue;
                    std::printf("%-36s %12.3f %13.2fx %9.2fx\n", name.c_str(), m_ms[name],
                                reference > 0 ? m_ms[name] / reference : 0.0,
                                floor > 0 ? m_ms[name] / floor : 0.0);
                }
            }
        }
        std::printf("(ratio below 1: faster than libswscale; vector path: %s)\n",
                    wek::ColorConversionIsa::name(wek::ColorConversionIsa::best()));
    }

private:
    // Returns 0 for an absent run, which Finalize tests before dividing.
    double msOf(const std::string& name) const {
        const auto it = m_ms.find(name);
        return it == m_ms.end() ? 0 : it->second;
    }

    std::map<std::string, double> m_ms;
};

// The millisecond unit also sets what GetAdjustedRealTime returns, and so the summary's column.
void sizes(benchmark::internal::Benchmark* b) {
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

// Name() replaces the default name built from the function and the capture label; the summary
// looks runs up by this exact text.
BENCHMARK_CAPTURE(projectConvert, velmora_RGB24, ToRGB24, wek::ColorConversionIsa::Avx2)
    ->Apply(sizes)
    ->Name("velmora_RGB24");
BENCHMARK_CAPTURE(projectConvert, velmora_ssse3_RGB24, ToRGB24, wek::ColorConversionIsa::Ssse3)
    ->Apply(sizes)
    ->Name("velmora_ssse3_RGB24");
BENCHMARK_CAPTURE(projectConvert, velmora_scalar_RGB24, ToRGB24, wek::ColorConversionIsa::Scalar)
    ->Apply(sizes)
    ->Name("velmora_scalar_RGB24");
BENCHMARK_CAPTURE(swscaleConvert, swscale_RGB24, ToRGB24)->Apply(sizes)->Name("swscale_RGB24");
BENCHMARK_CAPTURE(memcpyFloor, memcpy_RGB24, ToRGB24)->Apply(sizes)->Name("memcpy_RGB24");
BENCHMARK_CAPTURE(projectConvert, velmora_RGBA, ToRGBA, wek::ColorConversionIsa::Avx2)
    ->Apply(sizes)
    ->Name("velmora_RGBA");
BENCHMARK_CAPTURE(projectConvert, velmora_ssse3_RGBA, ToRGBA, wek::ColorConversionIsa::Ssse3)
    ->Apply(sizes)
    ->Name("velmora_ssse3_RGBA");
BENCHMARK_CAPTURE(projectConvert, velmora_scalar_RGBA, ToRGBA, wek::ColorConversionIsa::Scalar)
    ->Apply(sizes)
    ->Name("velmora_scalar_RGBA");
BENCHMARK_CAPTURE(swscaleConvert, swscale_RGBA, ToRGBA)->Apply(sizes)->Name("swscale_RGBA");
BENCHMARK_CAPTURE(memcpyFloor, memcpy_RGBA, ToRGBA)->Apply(sizes)->Name("memcpy_RGBA");

// The reporter is passed in so that it receives every run and prints its table once all have
// finished.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
