// KeepingStreamBuf.cpp

#include "KeepingStreamBuf.h"

namespace wek {

KeepingStreamBuf::KeepingStreamBuf(std::streambuf& source, std::string& kept, std::size_t limit)
    : m_source(source), m_kept(kept), m_limit(limit) {}

// No get area is ever set up, so every peek comes here and every single-byte read goes to uflow(),
// which is how no byte escapes the copy.
KeepingStreamBuf::int_type KeepingStreamBuf::underflow() {
    if (m_kept.size() >= m_limit) {
        m_overflowed = true;
        return traits_type::eof();
    }
    return m_source.sgetc();
}

KeepingStreamBuf::int_type KeepingStreamBuf::uflow() {
    if (m_kept.size() >= m_limit) {
        m_overflowed = true;
        return traits_type::eof();
    }
    const int_type c = m_source.sbumpc();
    // The source's end is passed on but not kept, as it is no byte.
    if (!traits_type::eq_int_type(c, traits_type::eof())) m_kept.push_back(traits_type::to_char_type(c));
    return c;
}

KeepingStreamBuf::int_type KeepingStreamBuf::pbackfail(int_type c) {
    if (m_kept.empty()) return traits_type::eof();
    const char last = m_kept.back();
    // Only the byte taken last goes back, and only as itself.
    if (!traits_type::eq_int_type(c, traits_type::eof()) && traits_type::to_char_type(c) != last)
        return traits_type::eof();
    // The source steps back first: if it refuses, the copy stays unchanged and the two still
    // agree.
    const int_type back = m_source.sungetc();
    if (traits_type::eq_int_type(back, traits_type::eof())) return back;
    m_kept.pop_back();
    // Returns the byte itself, since c may be eof when the caller only asked to step back.
    return traits_type::to_int_type(last);
}

}  // namespace wek
