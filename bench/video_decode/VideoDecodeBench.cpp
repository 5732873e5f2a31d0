// Decode benchmark: decodes a 1920x1080 High-profile clip through the project's OpenH264 decoder
// (pictures copied into compact frames, as the client does), through the project's FFmpeg decoder
// (libraries opened at run time, pictures left in FFmpeg's frames, as the client does) and through
// FFmpeg's H.264 decoder called directly on one thread, and reports frames per second for each,
// their ratios, the latency from the last byte of an access unit to its picture, and then, in
// rounds interleaved with the two FFmpeg decoders, the CPU time per picture of the `ffmpeg`
// program's own single-threaded decode of the same clip (its start taken off).
//
// The latency of an access unit is measured from the moment the whole unit is handed to the
// decoder until the call that returns its picture; a picture held back to a later call counts
// from its own unit's hand-over, and such units are counted as late.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <wels/codec_api.h>

#include "StreamDecoderLibAVH264.h"
#include "StreamDecoderOpenH264.h"
#include "WekLogger.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Repetitions of the committed clip when the long clip could not be made.
constexpr int kShortClipRepeats = 9;

std::vector<Bytes> splitAccessUnits(const Bytes& stream) {
    std::vector<Bytes> units;
    size_t begin = 0;
    bool open = false;
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1 || (stream[i + 3] & 0x1f) != 9)
            continue;
        const size_t start = i > 0 && stream[i - 1] == 0 ? i - 1 : i;
        if (open) units.emplace_back(stream.begin() + begin, stream.begin() + start);
        begin = start;
        open = true;
    }
    if (open) units.emplace_back(stream.begin() + begin, stream.end());
    return units;
}

Bytes readFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The clip file the `ffmpeg` program decodes: the long clip, else the committed one.
std::string clipFile() {
    return readFile(VELMORA_BENCH_LONG_CLIP).empty() ? VELMORA_BENCH_SHORT_CLIP : VELMORA_BENCH_LONG_CLIP;
}

const std::vector<Bytes>& clip() {
    static const std::vector<Bytes> units = [] {
        std::vector<Bytes> result = splitAccessUnits(readFile(VELMORA_BENCH_LONG_CLIP));
        if (!result.empty()) return result;
        const std::vector<Bytes> shortClip = splitAccessUnits(readFile(VELMORA_BENCH_SHORT_CLIP));
        for (int i = 0; i < kShortClipRepeats; ++i)
            result.insert(result.end(), shortClip.begin(), shortClip.end());
        return result;
    }();
    return units;
}

// Latency bookkeeping of one pass over the clip.
class LatencyLog {
public:
    void handedOver() { m_pending.push_back(Clock::now()); }
    void picture() {
        if (m_pending.empty()) return;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - m_pending.front()).count();
        m_pending.pop_front();
        m_samples.push_back(ms);
    }
    // Called after each hand-over's call returned: units still waiting are late.
    void callDone() {
        if (!m_pending.empty()) m_late += m_pending.size();
    }
    double meanMs() const {
        double sum = 0;
        for (double ms : m_samples) sum += ms;
        return m_samples.empty() ? 0 : sum / m_samples.size();
    }
    // The latency below which `fraction` of the pictures came out.
    double percentileMs(double fraction) const {
        if (m_samples.empty()) return 0;
        std::vector<double> sorted = m_samples;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(fraction * sorted.size()))];
    }
    double firstMs() const { return m_samples.empty() ? 0 : m_samples.front(); }
    size_t late() const { return m_late; }
    size_t pictures() const { return m_samples.size(); }

private:
    std::deque<Clock::time_point> m_pending;
    std::vector<double> m_samples;
    size_t m_late = 0;
};

struct Result {
    double fps = 0;
    LatencyLog latency;
};
Result s_openH264;
Result s_ffmpeg;
Result s_project;

void BM_OpenH264(benchmark::State& state) {
    const std::vector<Bytes>& units = clip();
    double seconds = 0;
    size_t frames = 0;
    for (auto _ : state) {
        wek::StreamDecoderOpenH264 decoder(1920, 1080, wek::YUV420p,
                                           wek::WekVideoStreamSpec(wek::H264_HIGH, wek::YUV420p, 8));
        if (!decoder.setupEncoder()) {
            state.SkipWithError("OpenH264 set-up failed");
            return;
        }
        LatencyLog latency;
        const auto start = Clock::now();
        for (const Bytes& unit : units) {
            wek::VideoFrame* frame = decoder.newVF(wek::YUV420p);
            latency.handedOver();
            if (decoder.decode(const_cast<std::uint8_t*>(unit.data()), static_cast<int>(unit.size()),
                               frame) == wek::StreamDecoder::DECODE_PICTURE)
                latency.picture();
            latency.callDone();
            decoder.deleteVF(frame);
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        frames += latency.pictures();
        s_openH264.latency = latency;
    }
    s_openH264.fps = frames / seconds;
    state.counters["fps"] = s_openH264.fps;
}

void BM_FFmpeg(benchmark::State& state) {
    const std::vector<Bytes>& units = clip();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    double seconds = 0;
    size_t frames = 0;
    for (auto _ : state) {
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->thread_count = 1;
        AVPacket* packet = av_packet_alloc();
        AVFrame* picture = av_frame_alloc();
        if (avcodec_open2(context, codec, nullptr) != 0) {
            state.SkipWithError("FFmpeg set-up failed");
            return;
        }
        LatencyLog latency;
        const auto start = Clock::now();
        for (const Bytes& unit : units) {
            packet->data = const_cast<std::uint8_t*>(unit.data());
            packet->size = static_cast<int>(unit.size());
            latency.handedOver();
            avcodec_send_packet(context, packet);
            while (avcodec_receive_frame(context, picture) == 0) {
                latency.picture();
                av_frame_unref(picture);
            }
            latency.callDone();
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        frames += latency.pictures();
        s_ffmpeg.latency = latency;
        av_frame_free(&picture);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
    s_ffmpeg.fps = frames / seconds;
    state.counters["fps"] = s_ffmpeg.fps;
}

// The project's FFmpeg decoder as the decoder thread drives it: a fresh frame per access unit,
// given back after the call.
void BM_ProjectFFmpeg(benchmark::State& state) {
    const std::vector<Bytes>& units = clip();
    double seconds = 0;
    size_t frames = 0;
    for (auto _ : state) {
        wek::StreamDecoderLibAVH264 decoder(1920, 1080, wek::YUV420p,
                                            wek::WekVideoStreamSpec(wek::H264_HIGH, wek::YUV420p, 8));
        if (!decoder.setupEncoder()) {
            state.SkipWithError("FFmpeg libraries not loadable or no h264 decoder");
            return;
        }
        LatencyLog latency;
        const auto start = Clock::now();
        for (const Bytes& unit : units) {
            wek::VideoFrame* frame = decoder.newVF(wek::YUV420p);
            latency.handedOver();
            if (decoder.decode(const_cast<std::uint8_t*>(unit.data()), static_cast<int>(unit.size()),
                               frame) == wek::StreamDecoder::DECODE_PICTURE)
                latency.picture();
            latency.callDone();
            decoder.deleteVF(frame);
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        frames += latency.pictures();
        s_project.latency = latency;
    }
    s_project.fps = frames / seconds;
    state.counters["fps"] = s_project.fps;
}

// CPU seconds (user and system) this process has used so far.
double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds (user and system) of the children this process has waited for so far.
double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds of one run of `ffmpeg -threads 1 -i <clip> -f null -` (all of the program: its
// start, reading and probing the file, decoding, the null output); `frames` > 0 stops it after
// that many pictures. Negative when the program is missing or failed.
double ffmpegProgramCpu(int frames) {
    std::string command = "ffmpeg -hide_banner -nostdin -loglevel error -threads 1 -i '" + clipFile() + "'";
    if (frames > 0) command += " -frames:v " + std::to_string(frames);
    command += " -f null - >/dev/null 2>&1";
    const double before = childrenCpuSeconds();
    const int status = std::system(command.c_str());
    const double cpu = childrenCpuSeconds() - before;
    return status == 0 ? cpu : -1;
}

// One decode of the clip through the project's FFmpeg decoder (a fresh frame per access unit,
// given back after the call, as the decoder thread does); the pictures it returned.
size_t decodeWithProjectDecoder(const std::vector<Bytes>& units) {
    wek::StreamDecoderLibAVH264 decoder(1920, 1080, wek::YUV420p,
                                        wek::WekVideoStreamSpec(wek::H264_HIGH, wek::YUV420p, 8));
    if (!decoder.setupEncoder()) return 0;
    size_t pictures = 0;
    for (const Bytes& unit : units) {
        wek::VideoFrame* frame = decoder.newVF(wek::YUV420p);
        if (decoder.decode(const_cast<std::uint8_t*>(unit.data()), static_cast<int>(unit.size()), frame) ==
            wek::StreamDecoder::DECODE_PICTURE)
            ++pictures;
        decoder.deleteVF(frame);
    }
    return pictures;
}

// One decode of the clip through libavcodec called directly on one thread; the pictures.
size_t decodeWithLibavcodec(const std::vector<Bytes>& units) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    size_t pictures = 0;
    if (avcodec_open2(context, codec, nullptr) == 0) {
        for (const Bytes& unit : units) {
            packet->data = const_cast<std::uint8_t*>(unit.data());
            packet->size = static_cast<int>(unit.size());
            avcodec_send_packet(context, packet);
            while (avcodec_receive_frame(context, picture) == 0) {
                ++pictures;
                av_frame_unref(picture);
            }
        }
    }
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures;
}

// Rounds of the interleaved CPU comparison with the `ffmpeg` program.
constexpr int kProgramRounds = 5;

// CPU milliseconds per picture, interleaved round by round: the project's FFmpeg decoder,
// libavcodec called directly, and the `ffmpeg` program. The program's start (launching, opening
// and probing the file, decoding the first picture) is measured by a run stopped after one
// picture and taken off its full run, so the comparison is of decoding alone. Prints every round
// and the medians; nothing when the program is missing.
void compareWithFFmpegProgram(size_t programFrames) {
    if (ffmpegProgramCpu(1) < 0) {
        std::printf("ffmpeg program not found or failed: no comparison with it\n");
        return;
    }
    const std::vector<Bytes>& units = clip();
    std::vector<double> project, direct, program, projectRatio, directRatio;
    std::printf(
        "\nCPU ms per picture, interleaved (%d rounds; program: full run less a one-picture run "
        "of %zu - 1 pictures)\n",
        kProgramRounds, programFrames);
    std::printf("%-6s %-10s %-10s %-10s %-18s %-18s\n", "round", "LibAVH264", "libavcodec", "program",
                "LibAVH264/program", "libavcodec/program");
    for (int round = 1; round <= kProgramRounds; ++round) {
        double t0 = processCpuSeconds();
        const size_t projectPictures = decodeWithProjectDecoder(units);
        const double projectMs = 1000.0 * (processCpuSeconds() - t0) / std::max<size_t>(projectPictures, 1);
        const double full = ffmpegProgramCpu(0);
        const double start = ffmpegProgramCpu(1);
        const double programMs = 1000.0 * (full - start) / static_cast<double>(programFrames - 1);
        t0 = processCpuSeconds();
        const size_t directPictures = decodeWithLibavcodec(units);
        const double directMs = 1000.0 * (processCpuSeconds() - t0) / std::max<size_t>(directPictures, 1);
        project.push_back(projectMs);
        direct.push_back(directMs);
        program.push_back(programMs);
        projectRatio.push_back(projectMs / programMs);
        directRatio.push_back(directMs / programMs);
        std::printf("%-6d %-10.2f %-10.2f %-10.2f %-18.2f %-18.2f\n", round, projectMs, directMs, programMs,
                    projectMs / programMs, directMs / programMs);
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("%-6s %-10.2f %-10.2f %-10.2f %-18.2f %-18.2f\n", "median", median(project), median(direct),
                median(program), median(projectRatio), median(directRatio));
}

// How a decoder hands out the pictures of one clip: access units fed before the first picture,
// calls that returned a picture, and pictures still held when the clip ended.
struct ClipDelivery {
    int beforeFirst = -1;
    size_t withPicture = 0;
    int heldAtEnd = 0;
};

// The library alone, as it comes: one DecodeFrameNoDelay per access unit, nothing flushed.
ClipDelivery libraryDelivery(const std::vector<Bytes>& units) {
    ClipDelivery result;
    ISVCDecoder* decoder = nullptr;
    if (WelsCreateDecoder(&decoder) != 0 || decoder == nullptr) return result;
    SDecodingParam params;
    std::memset(&params, 0, sizeof(params));
    params.uiTargetDqLayer = 255;
    params.eEcActiveIdc = ERROR_CON_SLICE_COPY;
    params.sVideoProperty.size = sizeof(params.sVideoProperty);
    params.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_SVC;
    if (decoder->Initialize(&params) == 0) {
        for (size_t n = 0; n < units.size(); ++n) {
            unsigned char* planes[3] = {nullptr, nullptr, nullptr};
            SBufferInfo info;
            std::memset(&info, 0, sizeof(info));
            decoder->DecodeFrameNoDelay(units[n].data(), static_cast<int>(units[n].size()), planes, &info);
            if (info.iBufferStatus == 0) continue;
            if (result.beforeFirst < 0) result.beforeFirst = static_cast<int>(n);
            ++result.withPicture;
        }
        decoder->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &result.heldAtEnd);
        decoder->Uninitialize();
    }
    WelsDestroyDecoder(decoder);
    return result;
}

// The project's decoder: every call that returns DECODE_PICTURE.
ClipDelivery projectDelivery(const std::vector<Bytes>& units, wek::WekVideoEncoding encoding) {
    ClipDelivery result;
    wek::StreamDecoderOpenH264 decoder(16, 16, wek::YUV420p,
                                       wek::WekVideoStreamSpec(encoding, wek::YUV420p, 8));
    if (!decoder.setupEncoder()) return result;
    for (size_t n = 0; n < units.size(); ++n) {
        wek::VideoFrame* frame = decoder.newVF(wek::YUV420p);
        if (decoder.decode(const_cast<std::uint8_t*>(units[n].data()), static_cast<int>(units[n].size()),
                           frame) == wek::StreamDecoder::DECODE_PICTURE) {
            if (result.beforeFirst < 0) result.beforeFirst = static_cast<int>(n);
            ++result.withPicture;
        }
        decoder.deleteVF(frame);
    }
    return result;
}

// Per committed clip: when pictures come out of the library alone and of the project's decoder.
// Picture n comes out of access unit n when no unit is fed before the first picture and every
// call returns one (the tests check each picture against the reference decode as well).
void reportClipDelivery() {
    struct Clip {
        const char* name;
        wek::WekVideoEncoding encoding;
    };
    const Clip clips[] = {
        {"baseline-1280x720", wek::H264_BASELINE}, {"main-1280x720", wek::H264_MAIN},
        {"high-1280x720", wek::H264_HIGH},         {"baseline-1920x1080", wek::H264_BASELINE},
        {"main-1920x1080", wek::H264_MAIN},        {"high-1920x1080", wek::H264_HIGH},
        {"high-1366x768", wek::H264_HIGH},         {"bframes-320x240", wek::H264_HIGH}};
    std::printf("%-20s %5s | %-34s | %-34s\n", "clip", "units", "library alone (no flush)",
                "project decoder");
    std::printf("%-20s %5s | %-12s %-10s %-10s | %-12s %-10s %-10s\n", "", "", "before 1st", "with pic",
                "held", "before 1st", "with pic", "without");
    for (const Clip& clip : clips) {
        const std::string path = std::string(VELMORA_BENCH_CLIP_DIR) + "/" + clip.name + ".h264";
        const std::vector<Bytes> units = splitAccessUnits(readFile(path.c_str()));
        if (units.empty()) continue;
        const ClipDelivery library = libraryDelivery(units);
        const ClipDelivery project = projectDelivery(units, clip.encoding);
        std::printf("%-20s %5zu | %-12d %-10zu %-10d | %-12d %-10zu %-10zu\n", clip.name, units.size(),
                    library.beforeFirst, library.withPicture, library.heldAtEnd, project.beforeFirst,
                    project.withPicture, units.size() - project.withPicture);
    }
    std::printf(
        "(before 1st: access units fed before the first picture; with pic: calls that returned a "
        "picture; held: pictures the library still held when the clip ended; without: calls that "
        "returned no picture)\n\n");
}

BENCHMARK(BM_OpenH264)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FFmpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProjectFFmpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void printResult(const char* name, const Result& result) {
    const LatencyLog& latency = result.latency;
    std::printf(
        "%-9s %6.1f fps  latency mean %.2f ms, median %.2f ms, 99%% %.2f ms, first picture %.2f ms; "
        "late access units %zu of %zu\n",
        name, result.fps, latency.meanMs(), latency.percentileMs(0.5), latency.percentileMs(0.99),
        latency.firstMs(), latency.late(), clip().size());
}

}  // namespace

int main(int argc, char** argv) {
    // Only critical lines: the decoders' debug and trace lines would interleave with the figures.
    wek::PocoLogger quietLogger("video_decode_bench");
    quietLogger.setLevel("critical");
    wek::WekLogger::m_wekPocoLogger = &quietLogger;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    reportClipDelivery();
    std::printf("clip: %zu access units of 1920x1080 High profile\n", clip().size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printResult("OpenH264", s_openH264);
    printResult("FFmpeg", s_ffmpeg);
    printResult("LibAVH264", s_project);
    if (s_ffmpeg.fps > 0) std::printf("OpenH264 / FFmpeg: %.2f\n", s_openH264.fps / s_ffmpeg.fps);
    if (s_project.fps > 0) std::printf("OpenH264 / LibAVH264: %.2f\n", s_openH264.fps / s_project.fps);
    const std::string clipName = clipFile();
    const size_t programFrames =
        clipName == VELMORA_BENCH_LONG_CLIP ? clip().size() : clip().size() / kShortClipRepeats;
    std::printf("ffmpeg program's clip: %zu frames of %s\n", programFrames, clipName.c_str());
    compareWithFFmpegProgram(programFrames);
    wek::WekLogger::m_wekPocoLogger = nullptr;
    return 0;
}
