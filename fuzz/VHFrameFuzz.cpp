// VHFrameFuzz.cpp
//
// The replies of the USB proxy program on its local channel: back-to-back frames, each a 32-bit
// little-endian length and that many bytes of text, read by a fresh decoder per frame as the
// channel's reader does. The first input byte picks the decoder's limit (small ones reach the
// refusal cheaply) and the next ones the sizes of the pieces the bytes arrive in. Properties:
// - bytes fed in any pieces give the same frames, failure and bytes taken as fed at once;
// - a decoder takes no byte past its frame, and wants nothing once complete or failed;
// - a negative length or one above the limit is refused as soon as the length is complete,
//   before any text byte is taken; a complete frame is the text up to its first zero byte;
// - the end of input inside a frame fails with the bytes it had, and its line says so.

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "VHFrameDecoder.h"

namespace {

struct Outcome {
    std::vector<std::string> texts;
    wek::VHFrameDecoder::State lastState = wek::VHFrameDecoder::State::ReadingLength;
    wek::VHFrameDecoder::Failure failure = wek::VHFrameDecoder::Failure::None;
    std::string failureLine;
    std::size_t taken = 0;

    bool operator==(const Outcome& o) const {
        return texts == o.texts && lastState == o.lastState && failure == o.failure &&
               failureLine == o.failureLine && taken == o.taken;
    }
};

std::int32_t lengthAt(const std::string& bytes, std::size_t at) {
    std::uint32_t raw = 0;
    for (int i = 3; i >= 0; --i)
        raw = raw << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(raw);
}

// Reads frames from `bytes` in pieces of the given sizes (cycled; a single 0 means all at once).
Outcome decode(const std::string& bytes, std::int32_t limit, const std::vector<std::size_t>& pieces) {
    Outcome out;
    std::size_t piece = 0;
    std::size_t frameStart = 0;
    wek::VHFrameDecoder decoder(limit);
    while (out.taken < bytes.size()) {
        std::size_t size = pieces[piece++ % pieces.size()];
        if (size == 0 || size > bytes.size() - out.taken) size = bytes.size() - out.taken;
        std::size_t fed = 0;
        while (fed < size) {
            const std::size_t took = decoder.feed(bytes.data() + out.taken, size - fed);
            out.taken += took;
            fed += took;
            const wek::VHFrameDecoder::State state = decoder.state();
            if (state == wek::VHFrameDecoder::State::ReadingLength ||
                state == wek::VHFrameDecoder::State::ReadingBody) {
                fuzz::check(fed == size, "a decoder that wants more takes all it is given");
                continue;
            }
            fuzz::check(decoder.bytesWanted() == 0 && decoder.feed(bytes.data(), bytes.size()) == 0,
                        "a finished decoder takes nothing");
            const std::int32_t length = lengthAt(bytes, frameStart);
            fuzz::check(decoder.length() == length, "the length is little-endian");
            if (state == wek::VHFrameDecoder::State::Failed) {
                fuzz::check(length < 0 || length > limit, "only a bad length fails before the end");
                fuzz::check(out.taken == frameStart + 4, "a refused length takes no text byte");
                fuzz::check(decoder.failureKind() == (length < 0 ? wek::VHFrameDecoder::Failure::BadLength
                                                                 : wek::VHFrameDecoder::Failure::TooLong),
                            "a refused length says why");
                fuzz::check(decoder.text().empty(), "a failed frame has no text");
                out.lastState = state;
                out.failure = decoder.failureKind();
                out.failureLine = decoder.failure();
                return out;
            }
            const std::string body = bytes.substr(frameStart + 4, static_cast<std::size_t>(length));
            fuzz::check(out.taken == frameStart + 4 + body.size(), "a frame takes its length and text");
            fuzz::check(decoder.text() == body.substr(0, body.find('\0')),
                        "the text ends at its first zero byte");
            fuzz::check(decoder.failure().empty(), "a complete frame has no failure line");
            out.texts.push_back(decoder.text());
            frameStart = out.taken;
            decoder = wek::VHFrameDecoder(limit);
        }
    }
    const wek::VHFrameDecoder::State before = decoder.state();
    const std::size_t inFrame = out.taken - frameStart;
    decoder.endOfInput();
    out.lastState = decoder.state();
    out.failure = decoder.failureKind();
    out.failureLine = decoder.failure();
    if (before == wek::VHFrameDecoder::State::ReadingLength) {
        fuzz::check(
            out.failure == wek::VHFrameDecoder::Failure::ShortLength &&
                out.failureLine == "Can't read message size, only " + std::to_string(inFrame) + " bytes read",
            "input that ends in the length fails with the bytes read");
    } else {
        fuzz::check(before == wek::VHFrameDecoder::State::ReadingBody, "an unfinished decoder reads");
        fuzz::check(out.failure == wek::VHFrameDecoder::Failure::ShortBody &&
                        out.failureLine == "Received only " + std::to_string(inFrame - 4) +
                                               " bytes of message, should be " +
                                               std::to_string(decoder.length()),
                    "input that ends in the text fails with the bytes read");
    }
    fuzz::check(decoder.bytesWanted() == 0 && decoder.text().empty(), "a failed decoder is done");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // Limits from a few bytes to the channel's own.
    static const std::int32_t kLimits[] = {0, 1, 5, 64, 4096, wek::kVHMaxFrameLength};
    const std::int32_t limit = kLimits[data[0] % (sizeof kLimits / sizeof kLimits[0])];
    const std::size_t pieceCount = 1 + data[1] % 8;
    if (size < 2 + pieceCount) return 0;
    std::vector<std::size_t> pieces;
    for (std::size_t i = 0; i < pieceCount; ++i) pieces.push_back(data[2 + i] % 16 + 1);
    const std::string bytes(reinterpret_cast<const char*>(data) + 2 + pieceCount, size - 2 - pieceCount);

    const Outcome atOnce = decode(bytes, limit, {0});
    const Outcome inPieces = decode(bytes, limit, pieces);
    const Outcome byteByByte = decode(bytes, limit, {1});
    fuzz::check(inPieces == atOnce, "bytes in pieces give what they give at once");
    fuzz::check(byteByByte == atOnce, "bytes one by one give what they give at once");
    return 0;
}
