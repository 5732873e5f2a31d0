// ChunkedBodyFuzz.cpp
//
// A chunked body as a download reads it (ChunkedBody), from the bytes a server sends. The first
// input byte chooses the bound of the data (0 to 255 bytes) and how the rest is cut into pieces.
// Properties:
// - the reading is the same whether the bytes come whole or in pieces of any size;
// - it agrees with an independent reading of the whole bytes: the same state, and once whole the
//   same data;
// - the data never exceeds the bound;
// - data read whole, framed again in chunks of another size, reads whole as the same data.

#include <algorithm>
#include <cstdint>
#include <string>

#include "ChunkedBody.h"
#include "FuzzSupport.h"

namespace {

using State = wek::ChunkedBody::State;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the line end at `at` (a line feed, or a carriage return and a line feed): More when the
// bytes end first, Malformed when something else is there; `at` then follows it.
State lineEnd(const std::string& bytes, std::size_t& at) {
    if (at >= bytes.size()) return State::More;
    if (bytes[at] == '\n') {
        ++at;
        return State::Whole;
    }
    if (bytes[at] != '\r') return State::Malformed;
    if (at + 1 >= bytes.size()) return State::More;
    if (bytes[at + 1] != '\n') return State::Malformed;
    at += 2;
    return State::Whole;  // here: the line end is there
}

// The independent reading: the whole bytes, one chunk after another.
State model(const std::string& bytes, std::size_t bound, std::string& data) {
    std::size_t at = 0;
    for (;;) {
        // The size line.
        std::size_t size = 0;
        const std::size_t digitsAt = at;
        while (at < bytes.size() && hexDigit(bytes[at]) >= 0) {
            size = size * 16 + static_cast<std::size_t>(hexDigit(bytes[at++]));
            if (size > bound) return State::TooLarge;
        }
        if (at >= bytes.size()) return State::More;
        if (at == digitsAt) return State::Malformed;
        const char after = bytes[at];
        if (after == ';' || after == ' ' || after == '\t') {
            while (at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n') ++at;
        } else if (after != '\r' && after != '\n') {
            return State::Malformed;
        }
        const State sizeEnd = lineEnd(bytes, at);
        if (sizeEnd != State::Whole) return sizeEnd;
        if (size == 0) break;
        if (size > bound - data.size()) return State::TooLarge;
        if (bytes.size() - at < size) return State::More;
        data += bytes.substr(at, size);
        at += size;
        const State dataEnd = lineEnd(bytes, at);
        if (dataEnd != State::Whole) return dataEnd;
    }
    // The trailer: lines up to the empty one.
    for (;;) {
        if (at >= bytes.size()) return State::More;
        if (bytes[at] == '\r' || bytes[at] == '\n') return lineEnd(bytes, at);
        const std::size_t feed = bytes.find('\n', at);
        if (feed == std::string::npos) return State::More;
        at = feed + 1;
    }
}

// `data` framed in chunks of `step` bytes (at least one), with the last chunk and the empty line.
std::string framed(const std::string& data, std::size_t step) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += step) {
        const std::string part = data.substr(at, step);
        std::string size;
        for (std::size_t n = part.size(); n > 0; n /= 16) size.insert(size.begin(), kDigits[n % 16]);
        out += size + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogger();
    if (size == 0) return 0;
    const std::size_t bound = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    wek::ChunkedBody whole(bound);
    whole.take(bytes.data(), bytes.size());
    // Pieces of 1 to 8 bytes, their sizes following the first byte's bits.
    wek::ChunkedBody pieces(bound);
    unsigned pattern = data[0] | 1u;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(1 + (pattern & 7u), bytes.size() - at);
        pieces.take(bytes.data() + at, piece);
        at += piece;
        pattern = pattern * 1103515245u + 12345u;
    }
    fuzz::check(whole.state() == pieces.state() && whole.data() == pieces.data(),
                "the reading is the same in pieces");
    fuzz::check(whole.data().size() <= bound, "the data stays within the bound");

    std::string expected;
    const State state = model(bytes, bound, expected);
    fuzz::check(whole.state() == state, "the state agrees with an independent reading");
    if (state != State::Whole) return 0;
    fuzz::check(whole.data() == expected, "the data agrees with an independent reading");

    wek::ChunkedBody again(bound);
    const std::string reframed = framed(whole.data(), 1 + data[0] % 5);
    again.take(reframed.data(), reframed.size());
    fuzz::check(again.state() == State::Whole && again.data() == whole.data(),
                "data framed again reads the same");
    return 0;
}
