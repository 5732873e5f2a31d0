// AnswerContentLength.cpp

#include "AnswerContentLength.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Poco/Ascii.h"
#include "Poco/Net/HTTPMessage.h"
#include "Poco/String.h"

namespace wek {

namespace {

struct HeadField {
    std::string name;
    std::string value;
};

// The field lines of a head's bytes, divided as AnswerContentLength::readBytes says.
std::vector<HeadField> headFields(const std::string& head) {
    static const char* const kBlanks = " \t";
    std::vector<HeadField> fields;
    std::string::size_type at = head.find('\n');
    // The status line names no field.
    if (at == std::string::npos) return fields;
    ++at;
    bool continues = false;  // whether a folded line continues the last field
    while (at < head.size()) {
        const std::string::size_type end = std::min(head.find('\n', at), head.size());
        std::string line = head.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        if (line.front() == ' ' || line.front() == '\t') {
            if (continues) fields.back().value += line;
            continue;
        }
        const std::string::size_type colon = line.find(':');
        continues = colon != std::string::npos;
        if (continues) fields.push_back({line.substr(0, colon), line.substr(colon + 1)});
    }
    for (HeadField& field : fields) {
        const std::string::size_type first = field.value.find_first_not_of(kBlanks);
        field.value = first == std::string::npos
                          ? std::string()
                          : field.value.substr(first, field.value.find_last_not_of(kBlanks) - first + 1);
    }
    return fields;
}

// The lines of a head's bytes after its status line, each without its line end (a line feed, a
// carriage return right before it dropped), up to and with the first empty line; `ended` tells
// whether that empty line is there and is the bytes' last line. A last line without its line
// feed is left out.
std::vector<std::string> linesAfterStatus(const std::string& head, bool& ended) {
    std::vector<std::string> lines;
    ended = false;
    std::string::size_type at = head.find('\n');
    if (at == std::string::npos) return lines;
    ++at;
    while (at < head.size()) {
        const std::string::size_type end = head.find('\n', at);
        if (end == std::string::npos) break;
        std::string line = head.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            ended = at == head.size();
            break;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

bool AnswerContentLength::linesAreFields(const std::string& headBytes) {
    // The library skips white space before the status line: its status line is then not the
    // bytes' first line.
    if (!headBytes.empty() && Poco::Ascii::isSpace(headBytes.front())) return false;
    bool ended = false;
    bool first = true;
    for (const std::string& line : linesAfterStatus(headBytes, ended)) {
        if (line.front() == ' ' || line.front() == '\t') {
            // A fold continues a field; none before the first.
            if (first) return false;
        } else {
            const std::string::size_type colon = line.find(':');
            if (colon == std::string::npos || !isToken(line.substr(0, colon))) return false;
        }
        first = false;
    }
    return true;
}

bool AnswerContentLength::endsAtEmptyLine(const std::string& headBytes) {
    bool ended = false;
    linesAfterStatus(headBytes, ended);
    return ended;
}

AnswerContentLength::Reading AnswerContentLength::readBytes(const std::string& headBytes, long long& length) {
    length = -1;
    bool found = false;
    long long agreed = -1;
    for (const HeadField& field : headFields(headBytes)) {
        if (Poco::icompare(field.name, Poco::Net::HTTPMessage::CONTENT_LENGTH) != 0) continue;
        long long number = -1;
        if (!readValue(field.value, number) || (found && number != agreed)) return Reading::Malformed;
        found = true;
        agreed = number;
    }
    if (!found) return Reading::Absent;
    length = agreed;
    return Reading::Length;
}

AnswerContentLength::Reading AnswerContentLength::read(const std::string& headBytes,
                                                       const Poco::Net::MessageHeader& libraryHead,
                                                       long long& length) {
    const Reading written = readBytes(headBytes, length);
    if (written == Reading::Malformed) return written;
    // The library frames the body by what it read: the same number, or no length at all.
    bool libraryFound = false;
    for (const auto& field : libraryHead) {
        if (Poco::icompare(field.first, Poco::Net::HTTPMessage::CONTENT_LENGTH) != 0) continue;
        long long number = -1;
        if (written != Reading::Length || !readValue(field.second, number) || number != length) {
            length = -1;
            return Reading::Malformed;
        }
        libraryFound = true;
    }
    if (written == Reading::Length && !libraryFound) {
        length = -1;
        return Reading::Malformed;
    }
    return written;
}

bool AnswerContentLength::coded(const Poco::Net::MessageHeader& head) {
    for (const auto& field : head)
        if (Poco::icompare(field.first, Poco::Net::HTTPMessage::TRANSFER_ENCODING) == 0) return true;
    return false;
}

bool AnswerContentLength::chunkedOnly(const std::string& headBytes,
                                      const Poco::Net::MessageHeader& libraryHead) {
    int written = 0;
    for (const HeadField& field : headFields(headBytes)) {
        if (Poco::icompare(field.name, Poco::Net::HTTPMessage::TRANSFER_ENCODING) != 0) continue;
        if (++written > 1 ||
            Poco::icompare(field.value, Poco::Net::HTTPMessage::CHUNKED_TRANSFER_ENCODING) != 0)
            return false;
    }
    int read = 0;
    for (const auto& field : libraryHead) {
        if (Poco::icompare(field.first, Poco::Net::HTTPMessage::TRANSFER_ENCODING) != 0) continue;
        // As the library compares it: a value folded over lines keeps its blanks and is no coding
        // the library undoes.
        if (++read > 1 ||
            Poco::icompare(field.second, Poco::Net::HTTPMessage::CHUNKED_TRANSFER_ENCODING) != 0)
            return false;
    }
    return written == 1 && read == 1;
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
