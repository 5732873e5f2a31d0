// AnswerHead.h
//
// The checks a server's answer head passes before its body is read, the same for a ticket answer
// and a download. Each refusal is one error line that names what was asked for (`what`:
// "authToken", "binary element <path>"), "Refusing <what> from server: malformed <part>":
// - "field name": a field name that is not a token, a head line that is no field line, or a head
//   that did not end at its first empty line (AnswerContentLength): another reader may see fields
//   the library does not, or the library read part of the head as the body;
// - "Content-Length": a length that cannot be read one way only;
// - "Transfer-Encoding": a transfer coding the reader does not undo (a download undoes "chunked"
//   alone, given once and without a length; a ticket answer none);
// - "Content-Encoding": any content coding (the client asks for none and undoes none).
//
//     long long length = -1;
//     if (!AnswerHead::fieldsPass(response, true, what) || !AnswerHead::lengthPasses(response, what, length))
//         return false;   // logged
//
// Pure checks of the head (RawHeadResponse) and its bytes, each with its one log line; no
// exception leaves them; the lines never show a field's value. Any thread.

#ifndef WEK_ANSWERHEAD_H
#define WEK_ANSWERHEAD_H

#include <chrono>
#include <string>

#include "RawHeadResponse.h"

namespace wek {

class AnswerHead {
public:
    // The field lines: true when every name is a token and every line a field line, and, for a
    // head whose reading ended without an exception (`whole`), the head ended at its first empty
    // line. After an exception the head's last line may be cut: it is not judged, nor the end.
    static bool fieldsPass(const RawHeadResponse& response, bool whole, const std::string& what);
    // The length: true with the number in `length`, or -1 where the head gives none.
    static bool lengthPasses(const RawHeadResponse& response, const std::string& what, long long& length);
    // The transfer coding: true without one, and, when `chunkedTaken`, with "chunked" alone beside
    // no length (`length` -1); `chunked` tells which.
    static bool transferCodingPasses(const RawHeadResponse& response, long long length, bool chunkedTaken,
                                     const std::string& what, bool& chunked);
    // The content coding: true without a "Content-Encoding" field (names compared without case).
    static bool contentCodingPasses(const RawHeadResponse& response, const std::string& what);

    // "Refusing <what> from server: <reason>".
    static std::string refusalLine(const std::string& what, const std::string& reason);
    // "Refusing <what> from server: not complete after <seconds> s": an answer still coming when
    // `limit`, its time, ran out.
    static std::string notCompleteLine(const std::string& what, std::chrono::steady_clock::duration limit);
};

}  // namespace wek

#endif  // WEK_ANSWERHEAD_H
