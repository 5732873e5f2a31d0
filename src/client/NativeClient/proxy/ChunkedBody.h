// ChunkedBody.h
//
// Reads a body framed by the chunked transfer coding (RFC 9112 7.1) from its bytes as they come,
// in pieces of any size, and keeps the data of its chunks. The body is chunks, each a size line
// (one or more hexadecimal digits, then optionally blanks, tabs or ";" and a chunk extension,
// skipped), that many bytes of data and a line end; the last chunk, of size 0; trailer lines,
// skipped; and the empty line that ends the body. A line ends with a line feed, a carriage return
// right before it dropped. Anything else is malformed: a size line that does not begin with a
// digit or holds another byte after its digits, a carriage return in a size line or at the
// start of a line that is not followed by a line feed, data not followed at once by its line end.
// The data is bounded: a size that would take it past the bound ends the reading (TooLarge)
// before any byte of that chunk is kept.
//
//     ChunkedBody chunked(kMaxResponseBody);
//     chunked.take(held, heldSize);
//     while (chunked.state() == ChunkedBody::State::More && (n = receive(buffer)) > 0)
//         chunked.take(buffer, n);
//     if (chunked.state() == ChunkedBody::State::Whole) ... chunked.data() ...
//
// A body whose bytes end while the state is More ended before its framing says (cut). No
// exception (but std::bad_alloc); no log; one thread at a time.

#ifndef WEK_CHUNKEDBODY_H
#define WEK_CHUNKEDBODY_H

#include <cstddef>
#include <string>

namespace wek {

class ChunkedBody {
public:
    enum class State {
        More,       // the body goes on: more bytes are needed
        Whole,      // the empty line after the last chunk came
        Malformed,  // the bytes break the framing
        TooLarge    // a chunk would take the data past the bound
    };

    // `bound`: the most data bytes kept.
    explicit ChunkedBody(std::size_t bound);

    // Takes the next bytes of the body. Bytes after its end or after a refusal are not looked at.
    void take(const char* bytes, std::size_t size);

    State state() const { return m_state; }
    // The data of the chunks so far (all of it once Whole).
    const std::string& data() const { return m_data; }
    std::string& data() { return m_data; }

private:
    // Where in the framing the next byte falls.
    enum class Phase {
        SizeStart,     // the first byte of a size line
        SizeDigits,    // after one digit or more
        Extension,     // after the digits, up to the line end
        SizeLineFeed,  // after a carriage return in a size line
        Data,          // inside a chunk's data
        DataEnd,       // right after a chunk's data
        DataLineFeed,  // after the carriage return that follows a chunk's data
        TrailerStart,  // the first byte of a trailer line (or of the empty line)
        TrailerLine,   // inside a trailer line
        EndLineFeed    // after the carriage return of the empty line
    };

    // Takes one byte of the framing.
    void takeFraming(char c);
    // The size line ended.
    void sizeLineEnded();

    const std::size_t m_bound;
    State m_state = State::More;
    Phase m_phase = Phase::SizeStart;
    std::size_t m_size = 0;  // the size being read, then the data bytes left of the chunk
    std::string m_data;
};

}  // namespace wek

#endif  // WEK_CHUNKEDBODY_H
