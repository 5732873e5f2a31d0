// ChunkedBody.cpp

#include "ChunkedBody.h"

#include <algorithm>

namespace wek {

namespace {

// The value of a hexadecimal digit, or -1.
int hexValue(char c) {
    // The -1 for any other byte is how takeFraming notices that the digits of a size have ended.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ChunkedBody::ChunkedBody(std::size_t bound) : m_bound(bound) {}

// Phase, size and state live in members, so a piece may end anywhere, even between a carriage
// return and its line feed, and the next call goes on from there.
void ChunkedBody::take(const char* bytes, std::size_t size) {
    std::size_t at = 0;
    while (at < size && m_state == State::More) {
        if (m_phase == Phase::Data) {
            // Data is copied in runs, not byte by byte. With 10 bytes due and 4 at hand, 4 are
            // appended and m_size drops to 6 for the next call.
            const std::size_t part = std::min(m_size, size - at);
            m_data.append(bytes + at, part);
            at += part;
            m_size -= part;
            if (m_size == 0) m_phase = Phase::DataEnd;
            continue;
        }
        takeFraming(bytes[at++]);
    }
}

// For "5\r\nhello\r\n0\r\n\r\n", the 5 and its line end lead to Data, take() copies "hello", the
// line end after it leads back to SizeStart, the 0 leads to TrailerStart, and the last line end
// sets Whole.
void ChunkedBody::takeFraming(char c) {
    switch (m_phase) {
        case Phase::SizeStart:
        case Phase::SizeDigits: {
            const int digit = hexValue(c);
            if (digit >= 0) {
                // "1a" gives 1, then 1 * 16 + 10 = 26. No reset is needed before a new size line,
                // because take() has counted m_size down to 0 by then.
                m_size = m_size * 16 + static_cast<std::size_t>(digit);
                m_phase = Phase::SizeDigits;
                // Checked at each digit: the size never grows past the bound's reach.
                if (m_size > m_bound) m_state = State::TooLarge;
            } else if (m_phase == Phase::SizeStart) {
                // A size line without a digit is refused, so an empty line cannot pass for a chunk
                // of size 0.
                m_state = State::Malformed;
            } else if (c == ';' || c == ' ' || c == '\t') {
                m_phase = Phase::Extension;
            } else if (c == '\r') {
                m_phase = Phase::SizeLineFeed;
            } else if (c == '\n') {
                sizeLineEnded();
            } else {
                m_state = State::Malformed;
            }
            return;
        }
        case Phase::Extension:
            if (c == '\r')
                m_phase = Phase::SizeLineFeed;
            else if (c == '\n')
                sizeLineEnded();
            return;
        case Phase::SizeLineFeed:
            if (c == '\n')
                sizeLineEnded();
            else
                m_state = State::Malformed;
            return;
        case Phase::DataEnd:
            if (c == '\r')
                m_phase = Phase::DataLineFeed;
            else if (c == '\n')
                m_phase = Phase::SizeStart;
            else
                m_state = State::Malformed;
            return;
        case Phase::DataLineFeed:
            if (c == '\n')
                m_phase = Phase::SizeStart;
            else
                m_state = State::Malformed;
            return;
        case Phase::TrailerStart:
            if (c == '\r')
                m_phase = Phase::EndLineFeed;
            else if (c == '\n')
                m_state = State::Whole;
            else
                m_phase = Phase::TrailerLine;
            return;
        case Phase::TrailerLine:
            // A carriage return needs no check here: the line is skipped up to its line feed, and
            // the next line's first byte then decides whether the body ends.
            if (c == '\n') m_phase = Phase::TrailerStart;
            return;
        case Phase::EndLineFeed:
            if (c == '\n')
                m_state = State::Whole;
            else
                m_state = State::Malformed;
            return;
        case Phase::Data:
            return;  // taken by take()
    }
}

void ChunkedBody::sizeLineEnded() {
    // Size 0 must be caught here: in Data, take() would append nothing and then expect a chunk's
    // line end instead of trailers.
    if (m_size == 0) {
        m_phase = Phase::TrailerStart;
        return;
    }
    // Subtracting from the bound avoids the overflow that adding the two sizes could cause. With a
    // bound of 10 and 7 bytes held, a chunk of 4 is more than the 3 left and is refused.
    if (m_size > m_bound - m_data.size()) {
        m_state = State::TooLarge;
        return;
    }
    m_phase = Phase::Data;
}

}  // namespace wek
