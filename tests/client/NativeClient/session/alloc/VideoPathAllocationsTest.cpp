// Heap allocations of the video path's threads per picture: the test server streams a clip over a
// screen's video socket through the real proxy, screen session, video receive thread and decoder
// thread (and the conversion thread where the canvas cannot draw the decoder's format) into a
// canvas. Once the first IDR period has been drawn, the pictures that follow cost those threads
// no allocation through operator new; the C libraries' own (malloc) are counted apart: OpenH264
// makes none per picture, FFmpeg's decoder makes its own per picture on the decoder thread (see
// bench/README.md).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "NativeClientDecoder.h"
#include "NativeClientServerProxy.h"
#include "NativeClientSessionFactory.h"
#include "Poco/Net/SSLManager.h"
#include "PocoLogger.h"
#include "StreamDecoder.h"
#include "StreamedClip.h"
#include "ThreadTestSupport.h"
#include "VideoFrame.h"
#include "WekCanvas.h"
#include "WekLogger.h"
#include "WekThread.h"

namespace wektest {
namespace {

constexpr int kWaitMs = 120000;
// The test clips have an IDR picture every 15 frames and loop after 36.
constexpr int kIdrPeriod = 15;
// Pictures counted: three IDR periods, across the clip's loop.
constexpr int kMeasuredPictures = 3 * kIdrPeriod;
// Slow enough for every thread of the sanitizer build to keep up on a loaded machine: a backlog
// would grow the queues (their nodes, events and buffers) up to a depth not seen before.
constexpr int kFramesPerSecond = 10;
const char* const kClip = "high-1280x720";

// Draws the formats it is given; gives every picture back at once, on the thread that hands it.
class CountingCanvas : public wek::WekCanvas {
public:
    explicit CountingCanvas(wek::WekColorFormat format) : wek::WekCanvas(1280, 720), m_format(format) {
        m_screenIdx = -1;
    }
    bool supports(wek::WekColorFormat format) override { return format == m_format; }
    void renderVideoFrame(wek::VideoFrame* frame) override {
        wek::VideoFrame::deleteVideoFrame(frame);
        ++m_pictures;
    }
    void clearScreen() override {}
    void refreshScreen() override {}
    void deleteObject() override {}
    void setRenderingInactive() override { m_renderingActive = false; }

    std::atomic<int> m_pictures{0};

private:
    wek::WekColorFormat m_format;
};

// The Poco thread ids of the live threads whose name passes `matches`.
template <class Match>
std::set<int> threadIds(Match matches) {
    std::set<int> ids;
    for (wek::WekThread* thread : wek::WekThread::activeThreads())
        if (matches(thread->getName()) && !thread->getThreadId().empty())
            ids.insert(std::stoi(thread->getThreadId()));
    return ids;
}

struct Counts {
    std::uint64_t newCalls = 0;
    std::uint64_t mallocCalls = 0;
};

// The counts of the threads with those ids.
Counts countsOf(const std::vector<ThreadAllocations>& rows, const std::set<int>& ids) {
    Counts sum;
    for (const ThreadAllocations& row : rows) {
        if (ids.count(row.pocoThreadId) == 0) continue;
        sum.newCalls += row.newCalls;
        sum.mallocCalls += row.mallocCalls;
    }
    return sum;
}

struct PathCase {
    const char* backend;               // the stream decoder, by its registry name
    wek::WekColorFormat canvasFormat;  // YUV420p: drawn as decoded; RGB24: converted first
    bool libraryMallocs;               // the library allocates per picture (not asserted)
};

std::string caseName(const ::testing::TestParamInfo<PathCase>& info) {
    return std::string(info.param.backend) +
           (info.param.canvasFormat == wek::RGB24 ? "_converted" : "_drawn");
}

// The case as the test list shows it (not its bytes, which hold a pointer).
void PrintTo(const PathCase& c, std::ostream* out) {
    *out << caseName({c, 0});
}

class VideoPathAllocations : public ::testing::TestWithParam<PathCase> {
protected:
    static void SetUpTestSuite() {
        Poco::Net::initializeSSL();
        ASSERT_TRUE(wek::StreamDecoder::registerAllDecoders());
    }
    void SetUp() override {
        m_logger.setLevel("information");
        wek::WekLogger::m_wekPocoLogger = &m_logger;
        wek::NativeClientServerProxy::setSessionFactory(wek::defaultSessionFactory());
    }
    void TearDown() override {
        wek::NativeDecoder::setDecoderFactory(nullptr);
        wek::WekLogger::m_wekPocoLogger = nullptr;
    }

    wek::PocoLogger m_logger{"alloc_tests"};
};

TEST_P(VideoPathAllocations, NoAllocationPerPictureAfterTheFirstIdrPeriod) {
    const PathCase c = GetParam();
    const std::string backend = c.backend;
    {
        std::unique_ptr<wek::StreamDecoder> probe(
            wek::StreamDecoder::selectDecoder(backend, 64, 64, wek::YUV420p, wek::WekVideoStreamSpec()));
        if (!probe) GTEST_SKIP() << backend << " is not available here";
    }
    wek::NativeDecoder::setDecoderFactory(
        [backend](wek::WekCanvas*, wek::WekVideoStreamSpec spec, unsigned w, unsigned h) {
            return wek::StreamDecoder::selectDecoder(backend, w, h, wek::YUV420p, spec);
        });
    CountingCanvas canvas(c.canvasFormat);
    StreamedClip stream(VELMORA_TEST_DATA_DIR "/video", kClip, kFramesPerSecond);
    stream.start(&canvas);

    ASSERT_TRUE(eventually(kWaitMs, [&] { return canvas.m_pictures.load() >= kIdrPeriod; }));
    const std::set<int> receive = threadIds([](const std::string& name) {
        return name.size() > 12 && name.compare(name.size() - 12, 12, "(Video-Revr)") == 0;
    });
    const std::set<int> decoder =
        threadIds([](const std::string& name) { return name.compare(0, 8, "Decoder_") == 0; });
    const std::set<int> conversion =
        threadIds([](const std::string& name) { return name == "RecodeThread"; });
    ASSERT_EQ(receive.size(), 1u);
    ASSERT_EQ(decoder.size(), 1u);
    // "Client.ParallelDecoding" is on by default: a canvas that cannot draw the decoder's
    // pictures gets them converted on the conversion thread.
    ASSERT_EQ(conversion.size(), c.canvasFormat == wek::RGB24 ? 1u : 0u);

    // VELMORA_ALLOC_TRACE=1 writes the call stack of every allocation counted below.
    if (std::getenv("VELMORA_ALLOC_TRACE")) {
        std::vector<int> ids;
        for (const std::set<int>* role : {&receive, &decoder, &conversion})
            ids.insert(ids.end(), role->begin(), role->end());
        traceAllocationsOf(ids);
    }
    const int first = canvas.m_pictures.load();
    const std::vector<ThreadAllocations> before = allocationsByThread();
    ASSERT_TRUE(eventually(kWaitMs, [&] { return canvas.m_pictures.load() >= first + kMeasuredPictures; }));
    const std::vector<ThreadAllocations> after = allocationsByThread();
    const int pictures = canvas.m_pictures.load() - first;
    traceAllocationsOf({});
    stream.stop();

    const struct {
        const char* role;
        const std::set<int>& ids;
    } roles[] = {{"receive", receive}, {"decoder", decoder}, {"conversion", conversion}};
    for (const auto& r : roles) {
        SCOPED_TRACE(r.role);
        const Counts was = countsOf(before, r.ids);
        const Counts is = countsOf(after, r.ids);
        const std::uint64_t news = is.newCalls - was.newCalls;
        const std::uint64_t mallocs = is.mallocCalls - was.mallocCalls;
        std::printf("  %s %s thread: %llu operator new, %llu malloc in %d pictures\n",
                    caseName({c, 0}).c_str(), r.role, static_cast<unsigned long long>(news),
                    static_cast<unsigned long long>(mallocs), pictures);
        EXPECT_EQ(news, 0u);
        // Only the decoder thread runs FFmpeg's decoder; the conversion reuses its images.
        if (!c.libraryMallocs || std::string(r.role) != "decoder") EXPECT_EQ(mallocs, 0u);
        // The thread's start-up allocations were seen: the count does reach these threads.
        if (!r.ids.empty()) EXPECT_GT(is.newCalls, 0u);
        RecordProperty(std::string(r.role) + "_malloc", std::to_string(mallocs));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, VideoPathAllocations,
                         ::testing::Values(PathCase{"OpenH264", wek::YUV420p, false},
                                           PathCase{"OpenH264", wek::RGB24, false},
                                           PathCase{"LibAVH264", wek::YUV420p, true},
                                           PathCase{"LibAVH264", wek::RGB24, true}),
                         caseName);

}  // namespace
}  // namespace wektest
