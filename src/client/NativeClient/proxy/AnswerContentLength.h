// AnswerContentLength.h
//
// The body length a server's answer head announces, read by the HTTP rules and nothing looser:
// every "Content-Length" field (names compared without case) is one or more decimal digits, with
// no sign, space or comma list, and fields that repeat name the same number. The HTTP library
// reads only the first field, takes "+5" as 5 and "5,5" as 55, and decodes RFC 2047 encoded words
// in values ("=?utf-8?B?NDA=?=" is 40 to it): the digits are read from the head's own bytes
// (RawHeadResponse), and a head the library, which frames the body, reads otherwise than those
// bytes say is refused as a whole, never guessed at.
//
// A "Transfer-Encoding" field (names compared without case, any value) frames the body by its
// codings instead of any length: the client asks for none, the library decodes only "chunked"
// spelt exactly (and then ignores the length), and RFC 9112 (6.3) has a head with both fields
// handled as an error. A reader that takes a length takes it only from a head without one.
//
// Both are found by their field names, which RFC 9112 (5.1) has as tokens (RFC 9110 5.6.2) right
// before the colon. The library keeps whatever came before the colon as the name, so
// "Transfer-Encoding : chunked" (a blank, a tab or a NUL before the colon) is no coding to it
// where another reader may trim the name and frame the body by the coding: a head with a field
// name that is not a token is refused as a whole (namesAreTokens). A line that starts with a blank
// or a tab (obs-fold) the library joins to the value of the field before it, its leading blanks
// kept, as RFC 9112 (5.2) has a user agent read it; as the head's first line, it is a field whose
// name begins with the blank.
//
//     long long length = -1;                                    // response: a RawHeadResponse
//     if (!AnswerContentLength::namesAreTokens(response) ||
//         AnswerContentLength::read(response.headBytes(), response, length) ==
//             AnswerContentLength::Reading::Malformed ||
//         AnswerContentLength::coded(response))
//         ... refuse the answer ...
//
// Pure functions of their arguments; no exception leaves them; they log nothing. The head is the
// library's (at most its field limit of fields, each value of bounded length) and its bytes are
// bounded by RawHeadResponse; each is read once.

#ifndef WEK_ANSWERCONTENTLENGTH_H
#define WEK_ANSWERCONTENTLENGTH_H

#include <limits>
#include <string>

#include "Poco/Net/MessageHeader.h"

namespace wek {

class AnswerContentLength {
public:
    enum class Reading {
        Absent,    // no field: the body runs to the end of the connection (or is chunked)
        Length,    // every field names the same number
        Malformed  // a field is not a number as written above, or two fields differ
    };

    // The largest number taken: one more digit could overflow. Far smaller lengths are refused
    // later by the reader's bound on a body.
    static constexpr long long kLargest = std::numeric_limits<long long>::max();

    // Reads the Content-Length fields from the head's own bytes (readBytes), then checks them
    // against `libraryHead`, the library's reading of the same bytes: Malformed also when one of
    // its Content-Length values is not the same number (a value it decoded, a line it divided
    // otherwise) or it finds one where the bytes show none. Length with the number in `length`;
    // otherwise `length` is -1. Transfer-Encoding fields play no part here (see coded).
    static Reading read(const std::string& headBytes, const Poco::Net::MessageHeader& libraryHead,
                        long long& length);
    // Reads the Content-Length fields of a head from its bytes alone. Lines end with a line feed
    // (a carriage return right before it is dropped); the first line is the status line; field
    // lines follow up to the first empty line (or the end of the bytes). A field's name is what
    // precedes the first ":" of its line, its value what follows without the blanks and tabs
    // around it; a line that begins with a blank or a tab continues the value of the field
    // before it, blanks included (obs-fold: a length folded over lines is no number); a line
    // without ":" names no field. Results as read's.
    static Reading readBytes(const std::string& headBytes, long long& length);
    // Whether `head` has a Transfer-Encoding field, whatever its value (also an empty one).
    static bool coded(const Poco::Net::MessageHeader& head);
    // One field's value: true with the number when it is digits only (at least one) and at most
    // kLargest; otherwise false and `number` is left as it was.
    static bool readValue(const std::string& value, long long& number);
    // Whether every field name of `head` is a token: one or more of the letters, digits and
    // "!#$%&'*+-.^_`|~" (no blank, control character, separator or byte past ASCII).
    static bool namesAreTokens(const Poco::Net::MessageHeader& head);
    // Whether `name` is a token as above.
    static bool isToken(const std::string& name);
};

}  // namespace wek

#endif  // WEK_ANSWERCONTENTLENGTH_H
