// Per-picture latency of the video path: the test server streams the 1920x1080 High clip at 30
// frames per second over a screen's video socket; the native client's proxy, screen session,
// video receive thread and decoder thread bring every picture to a canvas that draws YUV420p.
// For each picture: the time from the receive thread holding the whole frame to the canvas
// taking the picture, less the decode call. Prints the median and the 99th percentile (goal
// under 1 ms) of the pictures after the first IDR period.
//
//     video_latency_bench [pictures]          (default 300)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NativeClientDecoder.h"
#include "Poco/Net/SSLManager.h"
#include "PocoLogger.h"
#include "StreamDecoder.h"
#include "StreamedClip.h"
#include "VideoFrame.h"
#include "WekCanvas.h"
#include "WekLogger.h"

namespace {

// Pictures of the first IDR period, left out: the decoder and the canvas are still warming up.
constexpr std::size_t kWarmUpPictures = 15;
constexpr int kFramesPerSecond = 30;

std::int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the decoder thread reported for the picture it hands over next (same thread).
thread_local std::int64_t t_receivedUs = 0;
thread_local std::int64_t t_decodeUs = 0;

class TimingCanvas : public wek::WekCanvas {
public:
    TimingCanvas() : wek::WekCanvas(1920, 1080) { m_screenIdx = -1; }
    bool supports(wek::WekColorFormat format) override { return format == wek::YUV420p; }
    void renderVideoFrame(wek::VideoFrame* frame) override {
        const std::int64_t latency = steadyUs() - t_receivedUs - t_decodeUs;
        wek::VideoFrame::deleteVideoFrame(frame);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_latencyUs.push_back(latency);
        m_count = m_latencyUs.size();
    }
    void clearScreen() override {}
    void refreshScreen() override {}
    void deleteObject() override {}
    void setRenderingInactive() override { m_renderingActive = false; }

    std::size_t count() const { return m_count.load(); }
    std::vector<std::int64_t> latencies() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_latencyUs;
    }

private:
    std::mutex m_mutex;
    std::vector<std::int64_t> m_latencyUs;
    std::atomic<std::size_t> m_count{0};
};

double percentileMs(std::vector<std::int64_t> samples, double p) {
    if (samples.empty()) return -1;
    std::sort(samples.begin(), samples.end());
    const std::size_t at =
        std::min(samples.size() - 1, static_cast<std::size_t>(p * (samples.size() - 1) + 0.5));
    return static_cast<double>(samples[at]) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments meant for the Google Benchmark programs (scripts/bench.sh passes them to all)
    // are not numbers and leave the default.
    const int asked = argc > 1 ? std::atoi(argv[1]) : 0;
    const std::size_t pictures = asked > 0 ? static_cast<std::size_t>(asked) : 300;
    std::signal(SIGPIPE, SIG_IGN);
    // Only critical lines: the threads' debug lines would interleave with the figures.
    wek::PocoLogger quietLogger("video_latency_bench");
    quietLogger.setLevel("critical");
    wek::WekLogger::m_wekPocoLogger = &quietLogger;
    Poco::Net::initializeSSL();
    if (!wek::StreamDecoder::registerAllDecoders()) {
        std::fprintf(stderr, "no decoder registered\n");
        return 1;
    }

    TimingCanvas canvas;
    wek::NativeDecoder::setTimingProbe([](std::int64_t receivedUs, std::int64_t decodeUs) {
        t_receivedUs = receivedUs;
        t_decodeUs = decodeUs;
    });
    wektest::StreamedClip stream(VELMORA_BENCH_CLIP_DIR, "high-1920x1080", kFramesPerSecond);
    stream.start(&canvas);

    const std::size_t wanted = pictures + kWarmUpPictures;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(static_cast<long>(2 * wanted / kFramesPerSecond + 30));
    while (canvas.count() < wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    stream.stop();
    wek::NativeDecoder::setTimingProbe(nullptr);

    std::vector<std::int64_t> samples = canvas.latencies();
    if (samples.size() <= kWarmUpPictures) {
        std::fprintf(stderr, "only %zu pictures arrived\n", samples.size());
        return 1;
    }
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(kWarmUpPictures));
    std::printf("receive thread to canvas, less the decode call, %zu pictures of 1920x1080 High at %d fps:\n",
                samples.size(), kFramesPerSecond);
    std::printf("  median %.3f ms, 99th percentile %.3f ms, max %.3f ms\n", percentileMs(samples, 0.5),
                percentileMs(samples, 0.99), percentileMs(samples, 1.0));
    wek::WekLogger::m_wekPocoLogger = nullptr;
    return 0;
}
