// H264TestClip.h
//
// Test helper: the committed H.264 clips of tests/data/video (made by make-clips.sh) split into
// access units, with the reference decoder's MD5 of every picture, and the MD5 of a decoded
// compact YUV420p frame computed the same way (Y, U and V planes packed, in this order), and a
// few helpers to drive a decoder over them.

#ifndef VELMORA_TEST_H264TESTCLIP_H
#define VELMORA_TEST_H264TESTCLIP_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "StreamDecoderOpenH264.h"
#include "VideoFrame.h"

namespace wektest {

using Bytes = std::vector<std::uint8_t>;

struct H264TestClip {
    std::string name;
    std::vector<Bytes> accessUnits;       // in stream order, each starting with its delimiter
    std::vector<std::string> pictureMd5;  // reference pictures in output order

    // Loads tests/data/video/<name>.h264 and <name>.md5; an empty clip when a file is missing.
    static H264TestClip load(const std::string& name);
};

// The access units of an Annex-B stream, split before every access-unit delimiter.
std::vector<Bytes> splitAccessUnits(const Bytes& stream);

// The NAL units of an access unit, each with its start code.
std::vector<Bytes> splitNalUnits(const Bytes& accessUnit);

// NAL unit type of a unit returned by splitNalUnits.
int nalType(const Bytes& nalUnit);

// MD5 (lower-case hex) of a compact YUV420p frame's picture: the Y, U and V planes packed.
std::string pictureMd5(const wek::VideoFrame& frame);

// An OpenH264 decoder for a YUV420p stream of that encoding and size, set up unless told not to
// (a failed set-up fails the test).
std::unique_ptr<wek::StreamDecoderOpenH264> makeOpenH264(wek::WekColorFormat out,
                                                         wek::WekVideoEncoding encoding, unsigned width,
                                                         unsigned height, bool setUp = true);

// Decodes one access unit into a fresh frame from the decoder; the frame is the caller's.
wek::StreamDecoder::DecodeResult decodeInto(wek::StreamDecoder& decoder, Bytes unit, wek::VideoFrame*& frame);

}  // namespace wektest

#endif  // VELMORA_TEST_H264TESTCLIP_H
