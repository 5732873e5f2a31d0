// AnswerContentLength.h
//
// The body length a server's answer head announces, read by the HTTP rules and nothing looser:
// every "Content-Length" field (names compared without case) is one or more decimal digits, with
// no sign, space or comma list, and fields that repeat name the same number. The HTTP library
// reads only the first field and takes "+5" as 5 and "5,5" as 55: a head it may read otherwise
// than the server meant it is refused as a whole, never guessed at.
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
//     long long length = -1;
//     if (!AnswerContentLength::namesAreTokens(response) ||
//         AnswerContentLength::read(response, length) == AnswerContentLength::Reading::Malformed ||
//         AnswerContentLength::coded(response))
//         ... refuse the answer ...
//
// Pure functions of their arguments; no exception leaves them; they log nothing. The head is the
// library's (at most its field limit of fields, each value of bounded length), read once.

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

    // Reads the fields of `head`: Length with the number in `length`; otherwise `length` is -1.
    // Transfer-Encoding fields play no part here (see coded).
    static Reading read(const Poco::Net::MessageHeader& head, long long& length);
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
