// CanvasPaintBench.cpp
//
// Per 1920x1080 frame: the canvas's hand-over of a compact YUV420p frame and of a padded one
// (which it copies into a compact frame), against memcpy of the same bytes; and upload, draw and
// glFinish in paintGL for YUV420p, NV12 and RGB24, against a bare OpenGL widget that only uploads
// the same planes and finishes. Counters: frames per second and allocations per frame.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOpenGLFunctions_2_0>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ClientGLWidget.h"
#include "DecodedFrameAllocator.h"
#include "DecodedVideoFrame.h"

namespace {

// Counts calls to the replaced operator new in the whole process, from whichever thread makes
// them, which is why it is atomic. Memory that C code takes straight from malloc is not counted.
std::atomic<long> s_allocations{0};

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// OpenH264's picture stride for 1920 (rows padded as decoders deliver them).
constexpr int kPaddedStride = 1984;

}  // namespace

// The default array form calls this one, so the buffers of new[] are counted too. A size of 0
// becomes 1 because malloc(0) may return null, which would be mistaken for exhausted memory and
// throw.
void* operator new(std::size_t size) {
    ++s_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both delete forms must end in free, since the replaced operator new takes its memory from
// malloc.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// A YUV420p frame with padded rows, recycled by its own allocator.
class PaddedFrame : public wek::VideoFrame {
public:
    // The luma plane is 1984 * 1080 = 2,142,720 bytes, 64 of them padding in each row; each chroma
    // plane is 992 * 1080 / 2 = 535,680. m_v takes its size from m_u, so m_u must stay declared
    // before it.
    explicit PaddedFrame(wek::VideoFrameAllocator* allocator)
        : VideoFrame(allocator),
          m_y(static_cast<std::size_t>(kPaddedStride) * kHeight, 100),
          m_u(static_cast<std::size_t>(kPaddedStride / 2) * kHeight / 2, 90),
          m_v(m_u.size(), 160) {}
    // The interface wants a writable pointer from a const method, hence the cast; the vectors
    // themselves are not const.
    std::uint8_t* plane0() const override { return const_cast<std::uint8_t*>(m_y.data()); }
    std::uint8_t* plane1() const override { return const_cast<std::uint8_t*>(m_u.data()); }
    std::uint8_t* plane2() const override { return const_cast<std::uint8_t*>(m_v.data()); }
    int width() const override { return kWidth; }
    int height() const override { return kHeight; }
    int lineSize0() const override { return kPaddedStride; }
    int lineSize1() const override { return kPaddedStride / 2; }
    int lineSize2() const override { return kPaddedStride / 2; }
    // One chroma row serves two luma rows, so 540 rows cover the height of 1080.
    int linesPerRow1() const override { return 2; }
    int linesPerRow2() const override { return 2; }
    wek::WekColorFormat colorScheme() const override { return wek::YUV420p; }

private:
    std::vector<std::uint8_t> m_y, m_u, m_v;
};

class PaddedAllocator : public wek::VideoFrameAllocator {
public:
    // Format and size are ignored: whatever is asked for, the result is a padded 1920x1080 YUV420p
    // frame.
    wek::VideoFrame* allocFrame(wek::WekColorFormat) override { return take(); }
    wek::VideoFrame* allocFrame(wek::WekColorFormat, int, int) override { return take(); }
    // Keeps the frame for reuse instead of deleting it, and nulls the caller's pointer so that it
    // can't be used again by mistake.
    void freeFrame(wek::VideoFrame*& frame) override {
        m_free.push_back(frame);
        frame = nullptr;
    }
    // Deletes only the frames that have come back, so whoever holds one must return it while this
    // allocator still lives.
    ~PaddedAllocator() {
        for (wek::VideoFrame* f : m_free) delete f;
    }

private:
    // Hands out the frame returned last and builds a new one only when none is free; in a steady
    // run the frames therefore cost no allocation.
    wek::VideoFrame* take() {
        if (m_free.empty()) return new PaddedFrame(this);
        wek::VideoFrame* f = m_free.back();
        m_free.pop_back();
        return f;
    }
    std::vector<wek::VideoFrame*> m_free;
};

// A compact frame of the format from the shared allocator, planes filled.
wek::VideoFrame* compactFrame(wek::WekColorFormat format) {
    // The cast is unchecked: it relies on the shared allocator handing out DecodedVideoFrame
    // objects.
    auto* frame = static_cast<wek::DecodedVideoFrame*>(
        wek::s_decodedFrameAllocator.allocFrame(format, kWidth, kHeight));
    wek::FrameLayout::Plane planes[3];
    wek::FrameLayout::compact(format, kWidth, kHeight, planes);
    // Planes get the values 60, 110 and 160; a plane the format doesn't use has no bytes and is
    // skipped.
    for (int i = 0; i < 3; ++i)
        if (planes[i].bytes() > 0)
            std::memset(frame->m_planes[i], 60 + 50 * i, static_cast<std::size_t>(planes[i].bytes()));
    return frame;
}

std::size_t frameBytes(wek::WekColorFormat format) {
    wek::FrameLayout::Plane planes[3];
    wek::FrameLayout::compact(format, kWidth, kHeight, planes);
    return static_cast<std::size_t>(planes[0].bytes() + planes[1].bytes() + planes[2].bytes());
}

// The canvas with its paint callable directly (upload, draw, glFinish).
class BenchCanvas : public ClientGLWidget {
public:
    BenchCanvas() : ClientGLWidget(false) {}
    // Qt makes the context current only around its own calls of paintGL, so a direct call has to
    // do it here.
    void paintOnce() {
        makeCurrent();
        paintGL();
        doneCurrent();
    }
};

// The floor: the same planes uploaded into the same texture formats, then glFinish; no program,
// no draw.
class BareUploadWidget : public QOpenGLWidget, protected QOpenGLFunctions_2_0 {
public:
    // Takes compact frames only: no row length is set, so GL reads rows as lying directly one
    // after another, and padding would end up in the picture.
    void uploadOnce(const wek::VideoFrame& frame) {
        makeCurrent();
        const int w = frame.width();
        const int h = frame.height();
        // Rounds up, so that an odd size keeps its last chroma column or row: 1920 gives 960, 1081
        // would give 541.
        const int cw = (w + 1) / 2;
        const int ch = (h + 1) / 2;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        switch (frame.colorScheme()) {
            case wek::YUV420p:
                upload(2, frame.plane2(), cw, ch, GL_R8, GL_RED);
                upload(1, frame.plane1(), cw, ch, GL_R8, GL_RED);
                upload(0, frame.plane0(), w, h, GL_R8, GL_RED);
                break;
            case wek::NV12:
                upload(1, frame.plane1(), cw, ch, GL_RG16, GL_RG);
                upload(0, frame.plane0(), w, h, GL_R8, GL_RED);
                break;
            // Treats every other format as a single plane of 3 bytes per pixel, so RGB24 is the
            // only further one to pass in.
            default:
                upload(0, frame.plane0(), w, h, GL_RGB, GL_RGB);
                break;
        }
        // Waits until GL has carried out the uploads; without it the time would cover little more
        // than queueing them.
        glFinish();
        doneCurrent();
    }

protected:
    void initializeGL() override {
        // Must come before the first gl call, which goes through the functions resolved here.
        initializeOpenGLFunctions();
        glGenTextures(3, m_textures);
        for (unsigned t : m_textures) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
    }
    // Left empty so that repaints by Qt add no uploads of their own.
    void paintGL() override {}

private:
    void upload(int unit, const std::uint8_t* data, int w, int h, int internal, unsigned format) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, m_textures[unit]);
        glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, GL_UNSIGNED_BYTE, data);
    }
    unsigned m_textures[3] = {0, 0, 0};
};

// Call it after the timing loop, when the iteration count is final. 500 iterations in 2 s give 250
// fps, and 1,000 allocations over them give 2 per frame.
void setCounters(benchmark::State& state, long allocationsBefore) {
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs_per_frame"] = static_cast<double>(s_allocations.load() - allocationsBefore) /
                                         static_cast<double>(state.iterations());
}

void BM_HandOverCompact(benchmark::State& state) {
    BenchCanvas canvas;
    for (int i = 0; i < 3; ++i) canvas.renderVideoFrame(compactFrame(wek::YUV420p));  // warm the free list
    const long before = s_allocations.load();
    for (auto _ : state) {
        // The frames go over unfilled, so writing pixels is not part of the time.
        canvas.renderVideoFrame(wek::s_decodedFrameAllocator.allocFrame(wek::YUV420p, kWidth, kHeight));
    }
    setCounters(state, before);
}

void BM_HandOverPadded(benchmark::State& state) {
    // Declared before the canvas so that it is destroyed after it: a frame the canvas still holds
    // can then go back to a live allocator.
    PaddedAllocator padded;
    BenchCanvas canvas;
    for (int i = 0; i < 3; ++i) canvas.renderVideoFrame(padded.allocFrame(wek::YUV420p));
    const long before = s_allocations.load();
    for (auto _ : state) canvas.renderVideoFrame(padded.allocFrame(wek::YUV420p));
    setCounters(state, before);
    // Counts the compact size, without padding, so that the rate compares directly with
    // BM_MemcpyOfAFrame.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameBytes(wek::YUV420p)));
}

void BM_MemcpyOfAFrame(benchmark::State& state) {
    const std::size_t bytes = frameBytes(wek::YUV420p);
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    const long before = s_allocations.load();
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        // These two calls keep the compiler from dropping a copy whose result nobody reads.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, before);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_Paint(benchmark::State& state) {
    const auto format = static_cast<wek::WekColorFormat>(state.range(0));
    BenchCanvas canvas;
    canvas.resize(kWidth, kHeight);
    canvas.show();
    // Lets Qt handle the show, so that the widget's GL set-up is done before the first direct
    // paint.
    QApplication::processEvents();
    canvas.m_renderingActive = true;
    canvas.setGlViewPort(0, 0, kWidth, kHeight);
    canvas.renderVideoFrame(compactFrame(format));
    // One paint ahead of the count keeps first-use costs out of the figures.
    canvas.paintOnce();
    const long before = s_allocations.load();
    for (auto _ : state) canvas.paintOnce();
    setCounters(state, before);
    canvas.setRenderingInactive();
}

void BM_BareUpload(benchmark::State& state) {
    const auto format = static_cast<wek::WekColorFormat>(state.range(0));
    BareUploadWidget widget;
    widget.resize(kWidth, kHeight);
    widget.show();
    QApplication::processEvents();
    wek::VideoFrame* frame = compactFrame(format);
    widget.uploadOnce(*frame);
    const long before = s_allocations.load();
    for (auto _ : state) widget.uploadOnce(*frame);
    setCounters(state, before);
    // uploadOnce only reads the frame, so it still belongs to this function and is released here.
    wek::VideoFrame::deleteVideoFrame(frame);
}

BENCHMARK(BM_HandOverCompact)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandOverPadded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOfAFrame)->Unit(benchmark::kMillisecond);
// llvmpipe draws on threads of its own: wall time, not the calling thread's processor time.
BENCHMARK(BM_Paint)
    ->Arg(wek::YUV420p)
    ->Arg(wek::NV12)
    ->Arg(wek::RGB24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Same formats and wall-clock timing as BM_Paint, so that the two can be subtracted format by
// format.
BENCHMARK(BM_BareUpload)
    ->Arg(wek::YUV420p)
    ->Arg(wek::NV12)
    ->Arg(wek::RGB24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the benchmark flags by now; anything left ends the program, Qt's own
    // command-line options included.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    // Has to be set before a widget creates its context. Version 2.1 covers the 2.0 functions the
    // bare widget uses.
    QSurfaceFormat::setDefaultFormat(format);
    // The benchmarks build widgets, which need a living QApplication, so it is created before they
    // run.
    QApplication application(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
