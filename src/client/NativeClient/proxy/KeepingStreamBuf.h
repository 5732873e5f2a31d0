// KeepingStreamBuf.h
//
// A stream buffer over another one that hands on its bytes one at a time and keeps a copy of each
// byte taken, up to a bound: RawHeadResponse reads an answer's head through it to keep the bytes
// the HTTP library's reader took. A byte only looked at (peeked) is not kept; the byte taken last,
// put back, is dropped from the copy again (the source takes it back); another byte put back is
// refused, as the source would refuse it. With `limit` bytes kept the stream ends (as if the source
// had), and a reader that asks for more sets overflowed().
//
//     std::string kept;
//     KeepingStreamBuf keeping(*in.rdbuf(), kept, limit);
//     std::istream keptIn(&keeping);
//     ... read keptIn ...
//
// Exceptions of the source pass. Neither the source nor the copy is owned: both must outlive the
// buffer. No log. One thread at a time.

#ifndef WEK_KEEPINGSTREAMBUF_H
#define WEK_KEEPINGSTREAMBUF_H

#include <cstddef>
#include <streambuf>
#include <string>

namespace wek {

class KeepingStreamBuf : public std::streambuf {
public:
    KeepingStreamBuf(std::streambuf& source, std::string& kept, std::size_t limit);

    KeepingStreamBuf(const KeepingStreamBuf&) = delete;
    KeepingStreamBuf& operator=(const KeepingStreamBuf&) = delete;

    // Whether a reader asked for a byte past the bound (the source is not asked).
    bool overflowed() const { return m_overflowed; }

protected:
    int_type underflow() override;
    int_type uflow() override;
    int_type pbackfail(int_type c) override;

private:
    std::streambuf& m_source;
    std::string& m_kept;
    const std::size_t m_limit;
    bool m_overflowed = false;
};

}  // namespace wek

#endif  // WEK_KEEPINGSTREAMBUF_H
