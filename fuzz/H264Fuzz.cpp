// H264Fuzz.cpp
//
// The screen's video stream as the server sends it: the input is cut into access units (before
// every access-unit delimiter), and each unit goes through the NAL diagnostics and the decoder
// adapter. The first byte chooses the adapter's output format and the size the stream is
// announced with, the second its encoding. Properties: the diagnostics answer one of their
// three results; a decode answers one of its results, keeps a frame for the caller, and a
// picture has a size and converts to RGB.

#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "H264NalParse.h"
#include "StreamDecoderOpenH264.h"
#include "VideoFrame.h"

namespace {

struct Announced {
    wek::WekColorFormat format;
    unsigned width;
    unsigned height;
};

// Output formats the adapter offers, with sizes below, at and above a small stream's.
const Announced kAnnounced[] = {
    {wek::YUV420p, 320, 240}, {wek::YUV420p, 16, 16}, {wek::YUV420p, 1280, 720}, {wek::YUV420p, 33, 17},
    {wek::RGB24, 320, 240},   {wek::RGB24, 64, 48},   {wek::RGBA, 320, 240},     {wek::RGBA, 2, 2},
};

const wek::WekVideoEncoding kEncodings[] = {wek::H264_BASELINE, wek::H264_MAIN, wek::H264_HIGH};

// Most access units one input is cut into; more only slow the fuzzer down.
constexpr std::size_t kMaxUnits = 32;

bool isDelimiterAt(const std::uint8_t* data, std::size_t size, std::size_t i) {
    return i + 3 < size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1f) == 9;
}

std::vector<std::vector<std::uint8_t>> accessUnits(const std::uint8_t* data, std::size_t size) {
    std::vector<std::vector<std::uint8_t>> units;
    std::size_t start = 0;
    for (std::size_t i = 1; i < size && units.size() + 1 < kMaxUnits; ++i) {
        if (!isDelimiterAt(data, size, i)) continue;
        const std::size_t cut = data[i - 1] == 0 ? i - 1 : i;  // a four-byte start code
        if (cut > start) units.emplace_back(data + start, data + cut);
        start = cut;
    }
    if (start < size) units.emplace_back(data + start, data + size);
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogger();
    if (size < 2) return 0;
    const Announced& announced = kAnnounced[data[0] % (sizeof kAnnounced / sizeof kAnnounced[0])];
    const wek::WekVideoEncoding encoding = kEncodings[data[1] % 3];
    wek::StreamDecoderOpenH264 decoder(announced.width, announced.height, announced.format,
                                       wek::WekVideoStreamSpec(encoding, wek::YUV420p, 8));
    fuzz::check(decoder.setupEncoder(), "the decoder opens");
    for (std::vector<std::uint8_t>& unit : accessUnits(data + 2, size - 2)) {
        const int parsed = wek::h264NalParse(unit.data(), static_cast<int>(unit.size()), true);
        fuzz::check(parsed == 0 || parsed == -1 || parsed == -2, "the NAL diagnostics answer 0, -1 or -2");

        wek::VideoFrame* frame = decoder.newVF(decoder.outFormat());
        fuzz::check(frame != nullptr, "a frame for the decoder");
        const wek::StreamDecoder::DecodeResult result =
            decoder.decode(unit.data(), static_cast<int>(unit.size()), frame);
        fuzz::check(frame != nullptr, "the frame stays the caller's");
        if (result == wek::StreamDecoder::DECODE_PICTURE) {
            fuzz::check(frame->width() > 0 && frame->height() > 0, "a picture has a size");
            if (announced.format == wek::YUV420p) {
                wek::VideoFrame* rgb = decoder.colorConvToRGB24(frame);
                fuzz::check(rgb != nullptr, "a picture converts to RGB");
                fuzz::check(rgb->width() == frame->width() && rgb->height() == frame->height(),
                            "the RGB picture has the picture's size");
                decoder.deleteVF(rgb);
            }
        } else {
            fuzz::check(result == wek::StreamDecoder::DECODE_FAILED ||
                            result == wek::StreamDecoder::DECODE_NO_NEW_PICTURE,
                        "a decode answers one of its results");
        }
        decoder.deleteVF(frame);
    }
    return 0;
}
