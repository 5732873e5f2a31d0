// JsBridgePath.cpp

#include "JsBridgePath.h"

#include <algorithm>

#include "Poco/Exception.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/URI.h"

namespace wek {

namespace {
// The names by which the page reaches the endpoint.
const char* const kBridgeHostNames[] = {"127.0.0.1", "localhost"};

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The segment that follows the server path prefix.
const char* const kWsSegment = "ws";
// What a log line shows in place of a request's nonce: a secret while it is current.
const char* const kHiddenNonce = "<nonce>";
// What a log line shows for a URI whose path cannot be decoded.
const char* const kUnreadableURI = "<unreadable>";
// Characters percent-encoded in a segment of a log line's path, besides those Poco always encodes
// (controls, space, "%" and the like).
const char* const kReservedInSegment = "/?#";
// "ws", the unread segment, the client id and the nonce.
constexpr std::size_t kBareSegments = 4;
// Segments after "ws" up to the client id: the "ws" segment sits at most this far from the end.
constexpr int kSegmentsAfterWs = 3;

// The directory segments and the file name (empty when the path ends in "/") of a path. Written
// out rather than left to a file-system path class: that one reads a leading "~" as the home
// directory of this process and a first segment ending in ":" as a device, neither of which a
// request path means.
void splitSegments(const std::string& path, std::vector<std::string>& directories, std::string& fileName) {
    directories.clear();
    fileName.clear();
    std::string::size_type start = 0;
    while (start < path.size()) {
        const std::string::size_type slash = path.find('/', start);
        if (slash == std::string::npos) {
            fileName = path.substr(start);
            break;
        }
        const std::string segment = path.substr(start, slash - start);
        if (segment == "..") {
            // Every request path is rooted at the server: above the root there is nothing to
            // remove, so no ".." is left (it would leave the prefix on the server's side).
            if (!directories.empty()) directories.pop_back();
        } else if (!segment.empty() && segment != ".") {
            directories.push_back(segment);
        }
        start = slash + 1;
    }
}

bool isSafeCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '~' || c == '-';
}
}  // namespace

bool isEnabledHTTPMethod(const std::string& method) {
    return method == Poco::Net::HTTPRequest::HTTP_GET || method == Poco::Net::HTTPRequest::HTTP_POST ||
           method == Poco::Net::HTTPRequest::HTTP_HEAD;
}

bool splitBridgePath(const std::string& path, std::vector<std::string>& segments) {
    std::string fileName;
    splitSegments(path, segments, fileName);
    if (!fileName.empty()) segments.push_back(fileName);
    return true;
}

int getServerPathPrefixDepth(const std::string& path) {
    // Only directories count: a trailing file name is dropped.
    std::vector<std::string> directories;
    std::string fileName;
    splitSegments(path, directories, fileName);
    const int count = static_cast<int>(directories.size());
    if (count < kSegmentsAfterWs) return -1;
    for (int i = count - kSegmentsAfterWs; i >= 0; --i)
        if (directories[static_cast<std::size_t>(i)] == kWsSegment) return i;
    return -1;
}

bool isSafePathSegment(const std::string& segment) {
    if (segment.empty()) return false;
    for (char c : segment)
        if (!isSafeCharacter(c)) return false;
    return true;
}

namespace {

// The segments of a bridge path (every one a directory) and the index of its "ws" segment; -1
// when the path is no bridge path (too few segments, or no "ws" where it belongs).
int readBridgeSegments(const std::string& path, std::vector<std::string>& segments) {
    // With a "/" appended every segment is a directory.
    const std::string directories = path + "/";
    splitBridgePath(directories, segments);
    if (segments.size() < kBareSegments) return -1;
    // A bare path starts with "ws"; a longer one has it where the prefix ends.
    if (segments.size() > kBareSegments) return getServerPathPrefixDepth(directories);
    return segments[0] == kWsSegment ? 0 : -1;
}

}  // namespace

BridgePathResult parseBridgePath(const std::string& path, BridgeRequest& request) {
    request = BridgeRequest();
    std::vector<std::string> segments;
    const int wsIndex = readBridgeSegments(path, segments);
    if (wsIndex < 0) return BRIDGE_PATH_INVALID;
    const std::size_t ws = static_cast<std::size_t>(wsIndex);
    request.clientId = segments[ws + 2];
    if (ws + 3 < segments.size()) request.nonce = segments[ws + 3];
    request.setsPrefix = segments.size() > kBareSegments;
    for (std::size_t i = 0; i < ws; ++i) request.prefix += "/" + segments[i];

    if (!isSafePathSegment(request.clientId)) return BRIDGE_PATH_UNSAFE;
    if (request.setsPrefix)
        for (std::size_t i = 0; i < ws; ++i)
            if (!isSafePathSegment(segments[i])) return BRIDGE_PATH_UNSAFE;
    return BRIDGE_PATH_OK;
}

std::string loggableBridgeURI(const std::string& uri) {
    std::string path;
    try {
        path = Poco::URI(uri).getPath();
    } catch (const Poco::Exception&) {
        // Its segments cannot be told apart: a nonce could be anywhere.
        return kUnreadableURI;
    }
    std::vector<std::string> segments;
    const int ws = readBridgeSegments(path, segments);
    if (segments.empty()) return "/";
    // Shown: the segments before the last one and before the nonce's place, each percent-encoded
    // again (a decoded line break would forge a log line).
    std::size_t shown = segments.size() - 1;
    if (ws >= 0) shown = std::min(shown, static_cast<std::size_t>(ws) + kSegmentsAfterWs);
    std::string logged;
    for (std::size_t i = 0; i < shown; ++i) {
        logged += '/';
        Poco::URI::encode(segments[i], kReservedInSegment, logged);
    }
    return logged + "/" + kHiddenNonce;
}

bool isBridgeHost(const std::string& host, std::uint16_t port) {
    const std::string lower = lowerAscii(host);
    for (const char* name : kBridgeHostNames)
        if (lower == std::string(name) + ":" + std::to_string(port)) return true;
    return false;
}

bool isSessionServerOrigin(const std::string& origin, const std::string& serverOrigin) {
    return !serverOrigin.empty() && lowerAscii(origin) == lowerAscii(serverOrigin);
}

}  // namespace wek
