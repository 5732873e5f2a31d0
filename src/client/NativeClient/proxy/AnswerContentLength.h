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
// name begins with the blank. A line that is no field line at all (no colon, or nothing before
// it) the library passes over, and its line reader can end the head at such a line or inside a
// long one, reading the rest of the head as the body: the head's own bytes must hold field lines
// only and end at their first empty line (linesAreFields, endsAtEmptyLine).
//
//     long long length = -1;                                    // response: a RawHeadResponse
//     if (!AnswerContentLength::namesAreTokens(response) ||
//         !AnswerContentLength::linesAreFields(response.headBytes()) ||
//         !AnswerContentLength::endsAtEmptyLine(response.headBytes()) ||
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
    // Whether the head has one Transfer-Encoding field and its value is "chunked" (any letter
    // case) both as its bytes write it (blanks around it dropped) and as `libraryHead`, the
    // library's reading of them, has it (a folded value keeps its blanks there): the one coding a
    // download undoes.
    static bool chunkedOnly(const std::string& headBytes, const Poco::Net::MessageHeader& libraryHead);
    // One field's value: true with the number when it is digits only (at least one) and at most
    // kLargest; otherwise false and `number` is left as it was.
    static bool readValue(const std::string& value, long long& number);
    // Whether every field name of `head` is a token: one or more of the letters, digits and
    // "!#$%&'*+-.^_`|~" (no blank, control character, separator or byte past ASCII).
    static bool namesAreTokens(const Poco::Net::MessageHeader& head);
    // Whether `name` is a token as above.
    static bool isToken(const std::string& name);
    // Whether every whole line of a head's bytes between its status line and its first empty line
    // (lines divided as readBytes divides them; a last line without its line feed is not judged)
    // is a field line, a token right before the line's first ":", or, after one, a line that
    // begins with a blank or a tab (obs-fold). A line without ":" is none: the library passes it
    // over, and its line reader may take a line of two bytes ("Z" and a bare line feed) for the
    // empty line that ends the head. Nor are the lines of a head that begins with white space
    // (a blank, a tab, a line end), which the library skips to find a status line elsewhere.
    static bool linesAreFields(const std::string& headBytes);
    // Whether the head's bytes end with their first empty line after the status line: the library
    // ends a head early at a line it takes for one (a line of two bytes, as above, or the last
    // piece of a long line that its line reader divides), and the rest of the head would be read
    // as the body.
    static bool endsAtEmptyLine(const std::string& headBytes);
};

}  // namespace wek

#endif  // WEK_ANSWERCONTENTLENGTH_H
