// AnswerContentLengthFuzz.cpp
//
// The length a server's answer head announces, as the ticket request reads it: the HTTP reader of
// the status line and fields, then the strict reading of every Content-Length field. The input is
// the bytes a server sends. Properties:
// - reading the head never fails other than by the reader's own refusal (a Poco exception), and
//   the strict reading never fails;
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

void checkHead(const std::string& bytes) {
    Poco::Net::HTTPResponse head;
    std::istringstream in(bytes);
    try {
        head.read(in);
    } catch (const Poco::Exception&) {
        return;  // the reader refuses the head: the request fails on the library's exception
    }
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
