// Heap allocations per picture on each thread of the video path: the test server streams the
// 1920x1080 High clip at 30 frames per second over a screen's video socket into a real proxy,
// screen session, video receive thread and decoder thread, and a canvas that draws YUV420p. The
// program replaces the global allocation functions with counting ones (per thread, through
// malloc) and, after the first IDR period, prints for each thread that allocated while a number
// of pictures arrived its allocations and bytes per picture: the decoder thread (it hands the
// pictures to the canvas), the test server's threads (they record events) and the client's other
// threads (among them the video receive thread). FFmpeg's and OpenH264's own
// allocations (malloc inside the libraries) are not counted; what the project allocates through
// operator new is.
//
//     video_allocations_bench [pictures]          (default 150)

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Poco/Net/SSLManager.h"
#include "Poco/Thread.h"
#include "PocoLogger.h"
#include "StreamDecoder.h"
#include "StreamedClip.h"
#include "VideoFrame.h"
#include "WekCanvas.h"
#include "WekLogger.h"
#include "WekThread.h"

namespace {

constexpr int kMaxThreads = 1024;
constexpr std::size_t kWarmUpPictures = 15;
constexpr int kFramesPerSecond = 30;

// One row per thread that allocated; rows are claimed once and never freed.
struct ThreadRow {
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> server{false};   // a thread of the test server (it recorded an event)
    std::atomic<bool> draws{false};    // handed pictures to the canvas
    std::atomic<int> pocoThreadId{0};  // 0: not (yet known as) a Poco thread
};
ThreadRow s_rows[kMaxThreads];
std::atomic<int> s_rowCount{0};
thread_local int t_row = -1;  // trivially initialised: no allocation inside the hook

ThreadRow* row() {
    if (t_row < 0) {
        const int claimed = s_rowCount.fetch_add(1);
        t_row = claimed < kMaxThreads ? claimed : kMaxThreads - 1;
    }
    ThreadRow* r = &s_rows[t_row];
    // A Poco thread allocates before it is known as the current one (while it starts).
    if (r->pocoThreadId.load(std::memory_order_relaxed) == 0)
        if (Poco::Thread* thread = Poco::Thread::current()) r->pocoThreadId.store(thread->id());
    return r;
}

void* countedAllocate(std::size_t size) {
    ThreadRow* r = row();
    r->allocations.fetch_add(1, std::memory_order_relaxed);
    r->bytes.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

class CountingCanvas : public wek::WekCanvas {
public:
    CountingCanvas() : wek::WekCanvas(1920, 1080) { m_screenIdx = -1; }
    bool supports(wek::WekColorFormat format) override { return format == wek::YUV420p; }
    void renderVideoFrame(wek::VideoFrame* frame) override {
        row()->draws = true;
        wek::VideoFrame::deleteVideoFrame(frame);
        ++m_pictures;
    }
    void clearScreen() override {}
    void refreshScreen() override {}
    void deleteObject() override {}
    void setRenderingInactive() override { m_renderingActive = false; }
    std::atomic<std::size_t> m_pictures{0};
};

struct Snapshot {
    std::vector<std::uint64_t> allocations;
    std::vector<std::uint64_t> bytes;
};

Snapshot snapshot() {
    Snapshot s;
    for (int i = 0; i < kMaxThreads; ++i) {
        s.allocations.push_back(s_rows[i].allocations.load());
        s.bytes.push_back(s_rows[i].bytes.load());
    }
    return s;
}

bool waitPictures(const CountingCanvas& canvas, std::size_t count, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (canvas.m_pictures.load() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return canvas.m_pictures.load() >= count;
}

}  // namespace

void* operator new(std::size_t size) {
    return countedAllocate(size);
}
void* operator new[](std::size_t size) {
    return countedAllocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

int main(int argc, char** argv) {
    const int asked = argc > 1 ? std::atoi(argv[1]) : 0;
    const std::size_t pictures = asked > 0 ? static_cast<std::size_t>(asked) : 150;
    std::signal(SIGPIPE, SIG_IGN);
    wek::PocoLogger quietLogger("video_allocations_bench");
    quietLogger.setLevel("critical");
    wek::WekLogger::m_wekPocoLogger = &quietLogger;
    Poco::Net::initializeSSL();
    if (!wek::StreamDecoder::registerAllDecoders()) return 1;

    CountingCanvas canvas;
    wektest::StreamedClip stream(VELMORA_BENCH_CLIP_DIR, "high-1920x1080", kFramesPerSecond);
    // Every server thread records events: its rows are told apart from the client's.
    stream.server().events().setSink([](const std::string&) { row()->server = true; });
    stream.start(&canvas);

    const int limit = static_cast<int>((pictures + kWarmUpPictures) / kFramesPerSecond) * 2 + 30;
    const bool warm = waitPictures(canvas, kWarmUpPictures, limit);
    const std::size_t first = canvas.m_pictures.load();
    const Snapshot before = snapshot();
    // The client's named threads (the video receive thread, the decoder thread, the proxy's).
    std::map<int, std::string> names;
    for (wek::WekThread* thread : wek::WekThread::activeThreads())
        if (!thread->getThreadId().empty()) names[std::stoi(thread->getThreadId())] = thread->getName();
    const bool done = warm && waitPictures(canvas, first + pictures, limit);
    const Snapshot after = snapshot();
    const std::size_t counted = canvas.m_pictures.load() - first;

    stream.stop();
    wek::WekLogger::m_wekPocoLogger = nullptr;
    if (!done || counted == 0) {
        std::fprintf(stderr, "only %zu pictures arrived\n", counted);
        return 1;
    }
    std::printf(
        "heap allocations through operator new per picture, %zu pictures of 1920x1080 High at %d fps:\n",
        counted, kFramesPerSecond);
    bool any = false;
    for (int i = 0; i < kMaxThreads && i < s_rowCount.load(); ++i) {
        const std::uint64_t n = after.allocations[i] - before.allocations[i];
        if (n == 0) continue;
        any = true;
        const auto named = names.find(s_rows[i].pocoThreadId.load());
        const std::string role = s_rows[i].server       ? "test server thread"
                                 : named != names.end() ? "client: " + named->second
                                 : s_rows[i].draws      ? "decoder thread"
                                                        : "client thread";
        std::printf("  %-40s %8.2f allocations, %12.0f bytes\n", role.c_str(),
                    static_cast<double>(n) / counted,
                    static_cast<double>(after.bytes[i] - before.bytes[i]) / counted);
    }
    if (!any) std::printf("  none on any thread\n");
    return 0;
}
