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

#include <cstdint>
#include <sstream>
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

void checkHead(const std::string& bytes) {
    wek::RawHeadResponse head;
    std::istringstream in(bytes);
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
