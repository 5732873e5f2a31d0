// VHFrameDecoder.h
//
// Reads one frame of the local channel to the USB proxy program from bytes fed to it: a 32-bit
// signed little-endian length, then exactly that many bytes of text. It takes no more bytes than
// the frame holds, so a reader asks bytesWanted() and feeds what arrived; the length may come in
// any number of pieces. A negative length or one above the decoder's limit is refused as soon as
// the length is complete, before any body byte is taken or kept. The text is cut at its first
// zero byte.
//
// Pure and single-threaded: no I/O, no logging, no exception for any input.

#ifndef WEK_VHFRAMEDECODER_H
#define WEK_VHFRAMEDECODER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace wek {

// Largest text accepted on the channel. The largest messages are device lists: each device
// object is at most about 10 KB (three guarded texts of 3072 bytes and a few numbers), so this
// leaves room for well over a thousand devices while keeping a bogus length from costing memory.
constexpr std::int32_t kVHMaxFrameLength = 16 * 1024 * 1024;

class VHFrameDecoder {
public:
    enum class State {
        ReadingLength,  // fewer than 4 length bytes so far
        ReadingBody,    // length known, text incomplete
        Complete,       // text() holds the message
        Failed          // failure() says why; nothing more is taken
    };
    enum class Failure {
        None,
        ShortLength,  // input ended inside the length
        BadLength,    // negative length
        TooLong,      // length above the limit
        ShortBody     // input ended inside the text
    };

    explicit VHFrameDecoder(std::int32_t maxLength = kVHMaxFrameLength);

    // Bytes still missing from the current field (length or text); 0 when complete or failed.
    std::size_t bytesWanted() const;
    // Takes bytes from `data` up to the end of the frame (the length, then the text: more than
    // bytesWanted() when the length completes within `data`); returns how many it took.
    std::size_t feed(const char* data, std::size_t size);
    // The input ended (peer closed, receive failed): a frame not yet complete fails.
    void endOfInput();

    State state() const { return m_state; }
    Failure failureKind() const { return m_failure; }
    // The failure's line: "Can't read message size, only <n> bytes read", "Can't allocate
    // buffer of <len> bytes", "Refusing message of <len> bytes, limit is <max> bytes",
    // "Received only <n> bytes of message, should be <len>"; empty without failure.
    std::string failure() const;
    // The announced length (valid once the length is complete).
    std::int32_t length() const { return m_length; }
    // The received text up to its first zero byte; empty until complete.
    std::string text() const;

private:
    std::int32_t m_maxLength;
    State m_state = State::ReadingLength;
    Failure m_failure = Failure::None;
    // Bytes of the length field.
    static constexpr std::size_t kLengthBytes = 4;
    // The length bytes read so far, each shifted into its place (little-endian).
    std::uint32_t m_lengthRaw = 0;
    std::size_t m_lengthCount = 0;
    std::int32_t m_length = 0;
    std::string m_body;
    // Text bytes that had arrived when a short text failed (the partial text is released).
    std::size_t m_bodyReceived = 0;
};

}  // namespace wek

#endif  // WEK_VHFRAMEDECODER_H
