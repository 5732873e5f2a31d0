// AnswerContentLengthFuzz.cpp
//
// The length a server's answer head announces, as the ticket request reads it: the HTTP reader of
// the status line and fields, the field names, then the strict reading of every Content-Length
// field. The input is the bytes a server sends. Properties:
// - reading the head never fails other than by the reader's own refusal (a Poco exception), and
//   the strict reading never fails;
// - the names are tokens exactly when each is one or more visible ASCII characters other than
//   the delimiters "(),/:;<=>?@[\]{} and the double quote;
// - a head the ticket request takes (names tokens, a length read, no coding) has no field that a
//   looser reader, one that trims blanks, tabs, NULs and carriage returns around a name, takes
//   for a Content-Length or a Transfer-Encoding the strict reading does not see;
// - the reading agrees with an independent one: no field gives Absent; fields that are all
//   digits, within the range of a 64-bit number and the same number give Length with it; any
//   other gives Malformed; the length is -1 unless Length;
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

void checkNames(const Poco::Net::HTTPResponse& head) {
    bool tokens = true;
    for (const auto& field : head) tokens = tokens && tokenByDelimiters(field.first);
    fuzz::check(wek::AnswerContentLength::namesAreTokens(head) == tokens,
                "names are tokens exactly when made of token characters");
    long long length = -1;
    const bool taken =
        wek::AnswerContentLength::namesAreTokens(head) &&
        wek::AnswerContentLength::read(head, length) == wek::AnswerContentLength::Reading::Length &&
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

void checkHead(const std::string& bytes) {
    Poco::Net::HTTPResponse head;
    std::istringstream in(bytes);
    try {
        head.read(in);
    } catch (const Poco::Exception&) {
        return;  // the reader refuses the head: the request fails on the library's exception
    }
    checkNames(head);
    long long length = -7;
    const wek::AnswerContentLength::Reading reading = wek::AnswerContentLength::read(head, length);

    std::vector<std::string> values;
    bool coded = false;
    for (const auto& field : head) {
        if (Poco::icompare(field.first, "Content-Length") == 0) values.push_back(field.second);
        if (Poco::icompare(field.first, "Transfer-Encoding") == 0) coded = true;
    }
    fuzz::check(wek::AnswerContentLength::coded(head) == coded,
                "a transfer coding is seen exactly when named");
    wek::AnswerContentLength::Reading expected = wek::AnswerContentLength::Reading::Absent;
    std::string agreed;
    for (const std::string& value : values) {
        const std::string digits = plainDigits(value);
        if (digits.empty() || !inRange(digits) || (!agreed.empty() && digits != agreed)) {
            expected = wek::AnswerContentLength::Reading::Malformed;
            break;
        }
        agreed = digits;
        expected = wek::AnswerContentLength::Reading::Length;
    }
    fuzz::check(reading == expected, "the reading agrees with an independent one");
    if (reading != wek::AnswerContentLength::Reading::Length) {
        fuzz::check(length == -1, "no length is -1");
        return;
    }
    fuzz::check(std::to_string(length) == agreed, "the length is the fields' number");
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
