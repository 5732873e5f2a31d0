// AnswerContentLengthFuzz.cpp
//
// The length a server's answer head announces, as the ticket request and a download read it: the
// HTTP reader of the status line and fields (keeping the head's bytes), the field names, then the
// strict reading of every Content-Length field from the head's own bytes. The input is the bytes a
// server sends. Properties:
// - reading the head never fails other than by the reader's own refusal (a Poco exception), and
//   the strict reading never fails; the bytes kept are the input's first bytes;
// - the names are tokens exactly when each is one or more visible ASCII characters other than
//   the delimiters "(),/:;<=>?@[\]{} and the double quote;
// - a head the ticket request takes (names tokens, a length read, no coding) has no field that a
//   looser reader, one that trims blanks, tabs, NULs and carriage returns around a name, takes
//   for a Content-Length or a Transfer-Encoding the strict reading does not see;
// - the head is read as the library reads it from a connection: its line reader hands on lines
//   in pieces of at most 4092 bytes and ends the head after a piece of two bytes (a line "Z" and
//   a bare line feed, the end of a long line); whether the head's bytes are field lines alone and
//   end at their first empty line agrees with an independent reading, and a head that passes
//   both has the library's fields, name by name, as its bytes write them, and is the input up to
//   its first empty line: no line of the head is left over for the body;
// - a head that is chunked alone names one Transfer-Encoding, without a length, as the library
//   reads it too;
// - the reading agrees with an independent one of the head's bytes, not of the library's values
//   (which have RFC 2047 encoded words decoded): no Content-Length line gives Absent; lines whose
//   values (folded lines joined, blanks and tabs around them dropped) are all digits, within the
//   range of a 64-bit number and the same number give Length with it; any other gives Malformed;
//   so does a head whose library reading has a Content-Length value that is not that number, or
//   one where the bytes have none; the length is -1 unless Length;
// - a transfer coding is seen exactly when a Transfer-Encoding field is there (any letter case,
//   any value), whatever the lengths say;
// - a length taken is the one the library's own reading (which sizes the body it reads) gives;
// - one value alone: a number read writes back as the same digits without leading zeros.

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "AnswerContentLength.h"
#include "FuzzSupport.h"
#include "RawHeadResponse.h"
#include "Poco/Exception.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/String.h"

namespace {

// The digits of a value without its leading zeros ("0" for zero); empty when the value is not
// digits only or is empty.
std::string plainDigits(const std::string& value) {
    if (value.empty()) return "";
    for (const char c : value)
        if (c < '0' || c > '9') return "";
    const std::string::size_type first = value.find_first_not_of('0');
    return first == std::string::npos ? "0" : value.substr(first);
}

// Whether plain digits name a number of at most 9223372036854775807.
bool inRange(const std::string& digits) {
    static const std::string kLargest = "9223372036854775807";
    return digits.size() < kLargest.size() || (digits.size() == kLargest.size() && digits <= kLargest);
}

void checkValue(const std::string& value) {
    long long number = -7;
    const bool read = wek::AnswerContentLength::readValue(value, number);
    const std::string digits = plainDigits(value);
    fuzz::check(read == (!digits.empty() && inRange(digits)),
                "a value reads exactly when it is digits in range");
    if (read)
        fuzz::check(std::to_string(number) == digits, "a value read writes back as its digits");
    else
        fuzz::check(number == -7, "a refused value leaves the number");
}

// Whether `name` is one or more visible ASCII characters, none a delimiter.
bool tokenByDelimiters(const std::string& name) {
    static const std::string kDelimiters = "\"(),/:;<=>?@[\\]{}";
    if (name.empty()) return false;
    for (const char c : name)
        if (c < 0x21 || c > 0x7e || kDelimiters.find(c) != std::string::npos) return false;
    return true;
}

// `name` without the blanks, tabs, NULs and carriage returns around it.
std::string looselyTrimmed(const std::string& name) {
    static const std::string kLoose(" \t\r\0", 4);
    const std::string::size_type first = name.find_first_not_of(kLoose);
    if (first == std::string::npos) return "";
    return name.substr(first, name.find_last_not_of(kLoose) - first + 1);
}

void checkNames(const wek::RawHeadResponse& head) {
    bool tokens = true;
    for (const auto& field : head) tokens = tokens && tokenByDelimiters(field.first);
    fuzz::check(wek::AnswerContentLength::namesAreTokens(head) == tokens,
                "names are tokens exactly when made of token characters");
    long long length = -1;
    const bool taken = wek::AnswerContentLength::namesAreTokens(head) &&
                       wek::AnswerContentLength::read(head.headBytes(), head, length) ==
                           wek::AnswerContentLength::Reading::Length &&
                       !wek::AnswerContentLength::coded(head);
    if (!taken) return;
    for (const auto& field : head) {
        const std::string loose = looselyTrimmed(field.first);
        const bool looseLength = Poco::icompare(loose, "Content-Length") == 0;
        const bool looseCoding = Poco::icompare(loose, "Transfer-Encoding") == 0;
        if (!looseLength && !looseCoding) continue;
        fuzz::check(loose == field.first, "a field a looser reader takes for framing is read strictly too");
        long long number = -1;
        if (looseLength)
            fuzz::check(wek::AnswerContentLength::readValue(field.second, number) && number == length,
                        "every length a looser reader sees is the one taken");
    }
}

// The values of the Content-Length lines of a head's bytes: lines split at line feeds, each
// without a carriage return before its feed; the status line first, the fields up to an empty
// line; a line opening with a blank or a tab belongs to the line before it.
std::vector<std::string> writtenLengths(const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    std::string line;
    bool status = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line[line.size() - 1] == '\r') line.erase(line.size() - 1);
        if (status) {
            status = false;
            continue;
        }
        if (line.empty()) break;
        const bool folded = line[0] == ' ' || line[0] == '\t';
        if (folded && !lines.empty())
            lines.back() += line;
        else if (folded)
            lines.push_back(":");  // folds nothing: no field
        else
            lines.push_back(line);
    }
    std::vector<std::string> values;
    for (const std::string& whole : lines) {
        const std::string::size_type colon = whole.find(':');
        if (colon == std::string::npos || Poco::icompare(whole.substr(0, colon), "Content-Length") != 0)
            continue;
        std::string value = whole.substr(colon + 1);
        while (!value.empty() && (value[0] == ' ' || value[0] == '\t')) value.erase(0, 1);
        while (!value.empty() && (value[value.size() - 1] == ' ' || value[value.size() - 1] == '\t'))
            value.erase(value.size() - 1);
        values.push_back(value);
    }
    return values;
}

// The bytes of an answer as the library's line reader of a head hands them on: in pieces that end
// at a line feed or after kPiece bytes, and no more after a piece of two bytes (which it takes
// for the empty line that ends the head).
class LineReaderBuf : public std::streambuf {
public:
    explicit LineReaderBuf(const std::string& bytes) : m_bytes(bytes) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (m_ended || m_at >= m_bytes.size()) return traits_type::eof();
        std::size_t end = m_at;
        while (end < m_bytes.size() && end - m_at < kPiece && m_bytes[end] != '\n') ++end;
        if (end < m_bytes.size() && end - m_at < kPiece) ++end;  // the line feed
        m_piece = m_bytes.substr(m_at, end - m_at);
        m_at = end;
        m_ended = m_piece.size() == 2;
        char* begin = &m_piece[0];
        setg(begin, begin, begin + m_piece.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    static constexpr std::size_t kPiece = 4092;
    const std::string& m_bytes;
    std::size_t m_at = 0;
    std::string m_piece;
    bool m_ended = false;
};

// Whether the lines after the status line, up to the first empty line, are field lines or folds
// after one, and the status line the first (`fields`), and whether that empty line ends the
// bytes (`ended`).
void readLines(const std::string& bytes, bool& fields, bool& ended) {
    // White space before the status line, which the library skips.
    fields = bytes.empty() || std::string(" \t\n\v\f\r").find(bytes[0]) == std::string::npos;
    ended = false;
    std::istringstream in(bytes);
    std::string line;
    std::getline(in, line);  // the status line
    bool first = true;
    std::size_t at = line.size() + 1;
    while (at <= bytes.size() && std::getline(in, line)) {
        at += line.size() + 1;
        if (at > bytes.size()) return;  // a last line without its line feed
        if (!line.empty() && line[line.size() - 1] == '\r') line.erase(line.size() - 1);
        if (line.empty()) {
            ended = at == bytes.size();
            return;
        }
        if (line[0] == ' ' || line[0] == '\t') {
            fields = fields && !first;
        } else {
            const std::string::size_type colon = line.find(':');
            fields = fields && colon != std::string::npos && tokenByDelimiters(line.substr(0, colon));
        }
        first = false;
    }
}

// The names of a head's field lines as its bytes write them (folds joined), lower case, sorted.
std::vector<std::string> writtenNames(const std::string& bytes) {
    std::vector<std::string> names;
    std::istringstream in(bytes);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        if (!line.empty() && line[line.size() - 1] == '\r') line.erase(line.size() - 1);
        if (line.empty()) break;
        if (line[0] == ' ' || line[0] == '\t') continue;
        names.push_back(Poco::toLower(line.substr(0, line.find(':'))));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Where the input's first empty line after its status line ends (npos without one).
std::string::size_type inputHeadEnd(const std::string& input) {
    std::string::size_type at = input.find('\n');
    while (at != std::string::npos) {
        const std::string::size_type next = input.find('\n', at + 1);
        if (next == std::string::npos) return next;
        if (next == at + 1 || (next == at + 2 && input[at + 1] == '\r')) return next + 1;
        at = next;
    }
    return at;
}

void checkLines(const wek::RawHeadResponse& head, const std::string& input) {
    const std::string& bytes = head.headBytes();
    bool fields = false;
    bool ended = false;
    readLines(bytes, fields, ended);
    fuzz::check(wek::AnswerContentLength::linesAreFields(bytes) == fields,
                "the lines are fields exactly when an independent reading says so");
    fuzz::check(wek::AnswerContentLength::endsAtEmptyLine(bytes) == ended,
                "the head ends at its empty line exactly when an independent reading says so");
    if (!fields || !ended || !wek::AnswerContentLength::namesAreTokens(head)) return;
    std::vector<std::string> library;
    for (const auto& field : head) library.push_back(Poco::toLower(field.first));
    std::sort(library.begin(), library.end());
    fuzz::check(library == writtenNames(bytes),
                "a head taken has the library's fields as its bytes write them");
    fuzz::check(bytes.size() == inputHeadEnd(input), "a head taken is the input up to its first empty line");
}

void checkChunked(const wek::RawHeadResponse& head) {
    if (!wek::AnswerContentLength::chunkedOnly(head.headBytes(), head)) return;
    int codings = 0;
    for (const auto& field : head)
        if (Poco::icompare(field.first, "Transfer-Encoding") == 0) ++codings;
    fuzz::check(codings == 1 && head.getChunkedTransferEncoding(),
                "chunked alone is one coding, and the library's chunked");
}

void checkHead(const std::string& bytes) {
    wek::RawHeadResponse head;
    LineReaderBuf lines(bytes);
    std::istream in(&lines);
    try {
        head.read(in);
    } catch (const Poco::Exception&) {
        fuzz::check(bytes.compare(0, head.headBytes().size(), head.headBytes()) == 0,
                    "the bytes kept are the input's first bytes");
        return;  // the reader refuses the head: the request fails on the library's exception
    }
    fuzz::check(bytes.compare(0, head.headBytes().size(), head.headBytes()) == 0,
                "the bytes kept are the input's first bytes");
    checkNames(head);
    checkLines(head, bytes);
    checkChunked(head);
    long long length = -7;
    const wek::AnswerContentLength::Reading reading =
        wek::AnswerContentLength::read(head.headBytes(), head, length);

    std::vector<std::string> libraryValues;
    bool coded = false;
    for (const auto& field : head) {
        if (Poco::icompare(field.first, "Content-Length") == 0) libraryValues.push_back(field.second);
        if (Poco::icompare(field.first, "Transfer-Encoding") == 0) coded = true;
    }
    fuzz::check(wek::AnswerContentLength::coded(head) == coded,
                "a transfer coding is seen exactly when named");
    wek::AnswerContentLength::Reading expected = wek::AnswerContentLength::Reading::Absent;
    std::string agreed;
    for (const std::string& value : writtenLengths(head.headBytes())) {
        const std::string digits = plainDigits(value);
        if (digits.empty() || !inRange(digits) || (!agreed.empty() && digits != agreed)) {
            expected = wek::AnswerContentLength::Reading::Malformed;
            break;
        }
        agreed = digits;
        expected = wek::AnswerContentLength::Reading::Length;
    }
    // The library frames the body by its own values: the written number, or none where none is
    // written.
    if (expected != wek::AnswerContentLength::Reading::Malformed) {
        for (const std::string& value : libraryValues) {
            const std::string digits = plainDigits(value);
            if (expected == wek::AnswerContentLength::Reading::Absent || digits != agreed)
                expected = wek::AnswerContentLength::Reading::Malformed;
        }
        if (expected == wek::AnswerContentLength::Reading::Length && libraryValues.empty())
            expected = wek::AnswerContentLength::Reading::Malformed;
    }
    fuzz::check(reading == expected, "the reading agrees with an independent one of the head's bytes");
    if (reading != wek::AnswerContentLength::Reading::Length) {
        fuzz::check(length == -1, "no length is -1");
        return;
    }
    fuzz::check(std::to_string(length) == agreed, "the length is the number the head's bytes write");
    long long library = -1;
    try {
        library = head.getContentLength64();
    } catch (const Poco::Exception&) {
        fuzz::check(false, "the library reads a length taken");
    }
    fuzz::check(library == length, "the library's reading of a length taken is the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogger();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkHead(bytes);
    checkValue(bytes);
    return 0;
}
