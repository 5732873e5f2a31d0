// AnswerContentLength.cpp

#include "AnswerContentLength.h"

#include <cstring>

#include "Poco/Net/HTTPMessage.h"
#include "Poco/String.h"

namespace wek {

AnswerContentLength::Reading AnswerContentLength::read(const Poco::Net::MessageHeader& head,
                                                       long long& length) {
    length = -1;
    bool found = false;
    long long agreed = -1;
    for (const auto& field : head) {
        if (Poco::icompare(field.first, Poco::Net::HTTPMessage::CONTENT_LENGTH) != 0) continue;
        long long number = -1;
        if (!readValue(field.second, number) || (found && number != agreed)) return Reading::Malformed;
        found = true;
        agreed = number;
    }
    if (!found) return Reading::Absent;
    length = agreed;
    return Reading::Length;
}

bool AnswerContentLength::coded(const Poco::Net::MessageHeader& head) {
    for (const auto& field : head)
        if (Poco::icompare(field.first, Poco::Net::HTTPMessage::TRANSFER_ENCODING) == 0) return true;
    return false;
}

bool AnswerContentLength::namesAreTokens(const Poco::Net::MessageHeader& head) {
    for (const auto& field : head)
        if (!isToken(field.first)) return false;
    return true;
}

bool AnswerContentLength::isToken(const std::string& name) {
    // RFC 9110 5.6.2: tchar.
    static const char* const kTokenMarks = "!#$%&'*+-.^_`|~";
    if (name.empty()) return false;
    for (const char c : name) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric && (c == '\0' || std::strchr(kTokenMarks, c) == nullptr)) return false;
    }
    return true;
}

bool AnswerContentLength::readValue(const std::string& value, long long& number) {
    if (value.empty()) return false;
    long long result = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        if (result > (kLargest - digit) / 10) return false;
        result = result * 10 + digit;
    }
    number = result;
    return true;
}

}  // namespace wek
