// RawHeadResponse.h
//
// An HTTP response whose head keeps the bytes it was read from. The HTTP library decodes RFC 2047
// encoded words in field values ("=?utf-8?B?NDA=?=" reads as "40"), so its fields are not what
// the server wrote; a reader that must judge what was written (AnswerContentLength) reads these
// bytes instead.
//
//     RawHeadResponse response;
//     std::istream& in = session->receiveResponse(response);   // the library calls read
//     ... AnswerContentLength::read(response.headBytes(), response, length) ...
//
// read reads exactly as Poco::Net::HTTPResponse::read does and keeps every byte that reading took
// (the status line, the field lines and the empty line that ends them), none of the body. A head
// longer than kMaxHeadBytes is not kept: its reading ends there, and read throws a
// Poco::Net::MessageException (the library's own, or its "HTTP answer head longer than ..."), as
// the library itself skips blanks without bound. Other exceptions of the library's reading pass;
// headBytes then holds what was read so far. No log. One thread at a time, as any HTTPResponse.

#ifndef WEK_RAWHEADRESPONSE_H
#define WEK_RAWHEADRESPONSE_H

#include <cstddef>
#include <istream>
#include <string>

#include "Poco/Net/HTTPResponse.h"

namespace wek {

class RawHeadResponse : public Poco::Net::HTTPResponse {
public:
    // The most head bytes kept: more than the library's largest head (100 fields, each a name of
    // 256 and a value of 8192 bytes, and the status line) with room for line ends and blanks.
    static constexpr std::size_t kMaxHeadBytes = 1024 * 1024;

    RawHeadResponse() = default;

    // Reads the head from `in` as the library does, keeping its bytes (from the start of this
    // read; a second read, as after an interim answer, starts afresh). Throws as said above.
    void read(std::istream& in) override;

    // The bytes the last read took.
    const std::string& headBytes() const { return m_headBytes; }

private:
    std::string m_headBytes;
};

}  // namespace wek

#endif  // WEK_RAWHEADRESPONSE_H
