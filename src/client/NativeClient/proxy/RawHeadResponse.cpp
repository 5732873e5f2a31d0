// RawHeadResponse.cpp

#include "RawHeadResponse.h"

#include <streambuf>
#include <string>

#include "Poco/Net/NetException.h"

namespace wek {

namespace {

// A stream buffer that hands on the bytes of another one, one at a time, and keeps each byte
// taken (a byte only looked at is not kept; one put back is dropped again). Past `limit` kept
// bytes it ends the stream and says so.
class KeepingBuffer : public std::streambuf {
public:
    KeepingBuffer(std::streambuf& source, std::string& kept, std::size_t limit)
        : m_source(source), m_kept(kept), m_limit(limit) {}

    bool overflowed() const { return m_overflowed; }

protected:
    int_type underflow() override {
        if (m_kept.size() >= m_limit) {
            m_overflowed = true;
            return traits_type::eof();
        }
        return m_source.sgetc();
    }
    int_type uflow() override {
        if (m_kept.size() >= m_limit) {
            m_overflowed = true;
            return traits_type::eof();
        }
        const int_type c = m_source.sbumpc();
        if (!traits_type::eq_int_type(c, traits_type::eof())) m_kept.push_back(traits_type::to_char_type(c));
        return c;
    }
    int_type pbackfail(int_type c) override {
        if (m_kept.empty()) return traits_type::eof();
        const char last = m_kept.back();
        // Only the byte taken last goes back, whatever the reader names.
        if (!traits_type::eq_int_type(c, traits_type::eof()) && traits_type::to_char_type(c) != last)
            return traits_type::eof();
        const int_type r = m_source.sungetc();
        if (traits_type::eq_int_type(r, traits_type::eof())) return r;
        m_kept.pop_back();
        return traits_type::to_int_type(last);
    }

private:
    std::streambuf& m_source;
    std::string& m_kept;
    const std::size_t m_limit;
    bool m_overflowed = false;
};

}  // namespace

void RawHeadResponse::read(std::istream& in) {
    m_headBytes.clear();
    KeepingBuffer keeping(*in.rdbuf(), m_headBytes, kMaxHeadBytes);
    std::istream keptIn(&keeping);
    Poco::Net::HTTPResponse::read(keptIn);
    if (keeping.overflowed())
        throw Poco::Net::MessageException("HTTP answer head longer than " + std::to_string(kMaxHeadBytes) +
                                          " bytes");
}

}  // namespace wek
