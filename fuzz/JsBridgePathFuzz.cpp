// JsBridgePathFuzz.cpp
//
// The js-bridge's reading of a page's request: the decoded path, the admission of the request
// and the single-use nonce. The first input byte picks method and peer; the rest is the request
// URI, and (percent-decoding aside) the path. Properties:
// - the path splits as the Unix path rules say ("/" separates, empty and "." segments dropped,
//   ".." removes the segment before it; an independent reading here must agree);
// - the depth is -1 or the index of the last "ws" directory segment with three directories
//   behind it;
// - an admitted path is read with a safe client id (A-Z a-z 0-9 . _ ~ - only) and a prefix of
//   safe segments in the form "" or "/seg/seg" (no trailing "/"), and writing the request back
//   as a bridge path reads the same; a refused one has an unsafe client id or prefix segment;
// - the admission gives 405, 403, 400 or 0 in its documented order;
// - the nonce admits exactly once, only when it equals the current one, and sets the prefix;
// - the log form of the page's request never shows its nonce.

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "JsBridgeHandlers.h"
#include "JsBridgePath.h"
#include "NativeClient.h"
#include "Poco/Exception.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/URI.h"

namespace {

bool safeCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '~' || c == '-';
}

bool safeSegment(const std::string& segment) {
    if (segment.empty()) return false;
    for (char c : segment)
        if (!safeCharacter(c)) return false;
    return true;
}

// The path's segments by the documented rules, read independently of the parser: directories,
// then the file name (a last segment without "/" behind it) when there is one. A ".." with no
// segment before it is dropped (a request path is rooted at the server, relative or not).
void referenceSplit(const std::string& path, std::vector<std::string>& directories, std::string& fileName) {
    directories.clear();
    fileName.clear();
    const bool absolute = !path.empty() && path[0] == '/';
    std::string::size_type start = absolute ? 1 : 0;
    while (start < path.size()) {
        const std::string::size_type slash = path.find('/', start);
        const std::string segment =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (slash == std::string::npos) {
            fileName = segment;
            break;
        }
        if (segment == "..") {
            if (!directories.empty()) directories.pop_back();
        } else if (!segment.empty() && segment != ".") {
            directories.push_back(segment);
        }
        start = slash + 1;
    }
}

void checkPath(const std::string& path) {
    std::vector<std::string> directories;
    std::string fileName;
    referenceSplit(path, directories, fileName);

    std::vector<std::string> segments;
    fuzz::check(wek::splitBridgePath(path, segments), "every path can be read");
    std::vector<std::string> expected = directories;
    if (!fileName.empty()) expected.push_back(fileName);
    fuzz::check(segments == expected, "the path splits by the Unix path rules");

    const int depth = wek::getServerPathPrefixDepth(path);
    const int d = static_cast<int>(directories.size());
    int expectedDepth = -1;
    for (int i = d - 3; i >= 0 && expectedDepth < 0; --i)
        if (directories[static_cast<std::size_t>(i)] == "ws") expectedDepth = i;
    fuzz::check(depth == expectedDepth, "the depth is the last \"ws\" with three directories behind it");

    wek::BridgeRequest request;
    const wek::BridgePathResult result = wek::parseBridgePath(path, request);
    // Every segment is a directory for the request reader.
    std::vector<std::string> all = directories;
    if (!fileName.empty()) {
        std::vector<std::string> withSlash;
        referenceSplit(path + "/", withSlash, fileName);
        all = withSlash;
    }
    if (all.size() < 4) {
        fuzz::check(result == wek::BRIDGE_PATH_INVALID, "fewer than four segments are invalid");
        return;
    }
    // Where "ws" belongs: first in a bare path of four segments, else the last one with two
    // segments behind it.
    int wsIndex = -1;
    if (all.size() == 4) {
        wsIndex = all[0] == "ws" ? 0 : -1;
    } else {
        for (int i = static_cast<int>(all.size()) - 3; i >= 0 && wsIndex < 0; --i)
            if (all[static_cast<std::size_t>(i)] == "ws") wsIndex = i;
    }
    if (wsIndex < 0) {
        fuzz::check(result == wek::BRIDGE_PATH_INVALID, "a path without \"ws\" where it belongs is invalid");
        return;
    }
    fuzz::check(result != wek::BRIDGE_PATH_INVALID, "a path with \"ws\" where it belongs is not invalid");
    const std::size_t ws = static_cast<std::size_t>(wsIndex);
    bool prefixSafe = true;
    std::string prefix;
    for (std::size_t i = 0; i < ws; ++i) {
        prefix += "/" + all[i];
        if (!safeSegment(all[i])) prefixSafe = false;
    }
    const bool clientSafe = safeSegment(all[ws + 2]);
    fuzz::check(request.setsPrefix == (all.size() > 4), "a prefix is set by more than four segments");
    if (result == wek::BRIDGE_PATH_UNSAFE) {
        fuzz::check(!clientSafe || !prefixSafe, "only a refused character makes a path unsafe");
        return;
    }
    fuzz::check(result == wek::BRIDGE_PATH_OK, "a path is valid, invalid or unsafe");
    fuzz::check(clientSafe && prefixSafe, "an admitted path has a safe client id and prefix");
    fuzz::check(request.clientId == all[ws + 2], "the client id is two segments after \"ws\"");
    fuzz::check(request.nonce == (ws + 3 < all.size() ? all[ws + 3] : std::string()),
                "the nonce follows the client id");
    fuzz::check(request.prefix == prefix, "the prefix is the segments before \"ws\"");
    fuzz::check(request.prefix.empty() || (request.prefix[0] == '/' && request.prefix.back() != '/'),
                "the prefix is \"\" or \"/seg/seg\"");

    // Written back as a page writes it, the request reads the same.
    if (request.nonce.empty()) return;
    wek::BridgeRequest again;
    const std::string rewritten = request.prefix + "/ws/x/" + request.clientId + "/" + request.nonce;
    fuzz::check(wek::parseBridgePath(rewritten, again) == wek::BRIDGE_PATH_OK,
                "a written request reads back");
    fuzz::check(
        again.clientId == request.clientId && again.nonce == request.nonce && again.prefix == request.prefix,
        "a written request reads back the same");
}

void checkAdmission(std::uint8_t selector, const std::string& uri) {
    static const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT", "get"};
    const std::string method = kMethods[(selector & 0x7) % 5];
    const bool loopback = (selector & 0x8) == 0;
    const Poco::Net::SocketAddress peer(loopback ? ((selector & 0x10) ? "[::1]:4000" : "127.0.0.1:4000")
                                                 : "192.0.2.7:4000");
    wek::BridgeRequestHeaders headers;
    headers.hosts = {"127.0.0.1:4000"};
    headers.bridgePort = 4000;
    const int status = wek::RequestHandlerFactory::admissionStatus(method, peer, uri, headers);
    wek::loggableBridgeURI(uri);  // any URI: never throws
    if (!wek::isEnabledHTTPMethod(method)) {
        fuzz::check(status == 405, "a disabled method gives 405");
        return;
    }
    if (!loopback) {
        fuzz::check(status == 403, "a peer off the loopback gives 403");
        return;
    }
    int depth = -1;
    try {
        depth = wek::getServerPathPrefixDepth(Poco::URI(uri).getPath());
    } catch (const Poco::Exception&) {
        depth = -1;
    }
    fuzz::check(status == (depth < 0 ? 400 : 0), "a loopback request is admitted exactly when its path is");
}

void checkNonce(const std::string& path) {
    wek::NativeClient::resetBridgeState();
    wek::BridgeRequest request;
    fuzz::check(!wek::NativeClient::useCurrentNonce(path, false, ""), "no nonce admits before the first one");
    const std::string current = wek::NativeClient::updateCurrentNonce();
    if (wek::parseBridgePath(path, request) == wek::BRIDGE_PATH_OK && request.nonce != current)
        fuzz::check(!wek::NativeClient::useCurrentNonce(request.nonce, request.setsPrefix, request.prefix) &&
                        wek::NativeClient::getCurrentNonce() == current &&
                        wek::NativeClient::getServerPathPrefix().empty(),
                    "a stale nonce changes nothing");
    // The page's own request with the current nonce, under the prefix read from the input.
    const std::string prefix = request.prefix;
    wek::BridgeRequest own;
    const std::string ownPath = prefix + "/ws/x/ID/" + current;
    if (wek::parseBridgePath(ownPath, own) != wek::BRIDGE_PATH_OK) return;
    fuzz::check(own.nonce == current && own.prefix == prefix, "the page's path carries nonce and prefix");
    for (const std::string& sent : {ownPath, ownPath + "/tail", ownPath + "/a/..", ownPath + "?q#f"})
        fuzz::check(wek::loggableBridgeURI(sent).find(current) == std::string::npos,
                    "a log line never shows the page's nonce");
    fuzz::check(wek::NativeClient::useCurrentNonce(own.nonce, true, own.prefix), "the current nonce admits");
    fuzz::check(wek::NativeClient::getServerPathPrefix() == prefix, "the admitted request sets the prefix");
    fuzz::check(wek::NativeClient::getCurrentNonce() != current, "the nonce is renewed");
    fuzz::check(!wek::NativeClient::useCurrentNonce(own.nonce, true, "/other"), "a nonce admits once");
    fuzz::check(wek::NativeClient::getServerPathPrefix() == prefix, "a refused nonce leaves the prefix");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogger();
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    checkPath(text);
    checkAdmission(data[0], text);
    checkNonce(text);
    return 0;
}
