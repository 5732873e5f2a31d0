// ServerUriPort.cpp

#include "ServerUriPort.h"

#include <algorithm>

namespace wek {

// Cuts out of an address what follows its host, and judges whether that is a plain port. afterHost
// completes a text without a scheme, afterAuthorityHost divides it, and isPlain takes the result
// with its leading colon. The functions work on strings alone and share no state.
const char* const ServerUriPort::kDefaultSchemePrefix = "https://";

std::string ServerUriPort::afterHost(const std::string& uri) {
    return afterAuthorityHost(hasScheme(uri) ? uri : kDefaultSchemePrefix + uri);
}

bool ServerUriPort::hasScheme(const std::string& text) {
    // The first delimiter decides: in "h/a:b" it is "/", so the later colon starts no scheme.
    const std::string::size_type colon = text.find_first_of(":/?#");
    if (colon == std::string::npos || colon == 0 || text[colon] != ':') return false;
    // ASCII only, whatever the locale.
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0])) return false;
    for (std::string::size_type i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

std::string ServerUriPort::afterAuthorityHost(const std::string& uri) {
    if (uri.empty()) return std::string();
    const char first = uri.front();
    if (first == '/' || first == '.' || first == '?' || first == '#') return std::string();
    const std::string::size_type colon = uri.find_first_of(":?#/");
    if (colon == std::string::npos || uri[colon] != ':' || uri.compare(colon + 1, 2, "//") != 0)
        return std::string();
    const std::string::size_type begin = colon + 3;
    const std::string::size_type end = std::min(uri.find_first_of("/?#", begin), uri.size());
    std::string part = uri.substr(begin, end - begin);
    const std::string::size_type at = part.rfind('@');
    if (at != std::string::npos) part.erase(0, at + 1);
    std::string::size_type hostEnd;
    if (!part.empty() && part.front() == '[') {
        const std::string::size_type bracket = part.find(']');
        // An unterminated IPv6 host: the URI reader refuses it by itself.
        if (bracket == std::string::npos) return std::string();
        hostEnd = bracket + 1;
    } else {
        hostEnd = std::min(part.find(':'), part.size());
    }
    return part.substr(hostEnd);
}

bool ServerUriPort::isPlain(const std::string& afterHost) {
    if (afterHost.empty() || afterHost == ":") return true;
    if (afterHost.front() != ':') return false;
    unsigned port = 0;
    for (std::string::size_type i = 1; i < afterHost.size(); ++i) {
        const char c = afterHost[i];
        if (c < '0' || c > '9') return false;
        port = port * 10 + static_cast<unsigned>(c - '0');
        // Checked at each digit, so port is at most 65535 before the next multiplication and a
        // long run of digits cannot overflow it.
        if (port > kHighestPort) return false;
    }
    // Refuses ":0" and ":000", which pass the digit test.
    return port > 0;
}

}  // namespace wek
