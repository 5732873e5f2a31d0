// JsBridgePath.h
//
// How the js-bridge endpoint reads the path of a page's request. The path (percent-decoded) is a
// sequence of segments under Unix path rules: "/" separates them, empty segments and "." are
// dropped, ".." removes the segment before it (with none before it, it is dropped: the path is
// rooted at the server), and a last segment without a "/" behind it is a file name rather than a
// directory. No segment has a meaning of its own beyond these ("~" is no home directory, "c:" no
// device). A page builds it as
//
//     <server path prefix> / "ws" / <one segment, not read> / <client id> / <nonce>
//
// e.g. "/app/web/ws/desktop/ID/N". The request's Host names the endpoint itself and its Origin,
// when it has one, is the session server's. These functions only read text: they never throw,
// and any text may be given to them (the page's bytes arrive here).

#ifndef WEK_JSBRIDGEPATH_H
#define WEK_JSBRIDGEPATH_H

#include <cstdint>
#include <string>
#include <vector>

namespace wek {

// True for exactly "GET", "POST" and "HEAD" (case-sensitive).
bool isEnabledHTTPMethod(const std::string& method);

// The index of the "ws" segment: the largest i <= d-3 whose directory segment is "ws", d being the
// number of directory segments (a trailing file name does not count); -1 when d < 3 or there is
// none.
int getServerPathPrefixDepth(const std::string& path);

// The directory segments and (last) the file name of the path, by the rules above. Every path
// can be read: always true.
bool splitBridgePath(const std::string& path, std::vector<std::string>& segments);

// Whether a segment may travel on into the server's request lines: one or more of A-Z, a-z, 0-9,
// ".", "_", "~" and "-". Anything else ("%0D%0A" decodes to a line break) is refused.
bool isSafePathSegment(const std::string& segment);

// Whether a Host header names the endpoint: exactly "127.0.0.1:<port>" or "localhost:<port>"
// (the name in any case), <port> being `port` in decimal without leading zeros. A page of another
// name that resolves to the loopback address (DNS rebinding) sends its own name and is refused.
bool isBridgeHost(const std::string& host, std::uint16_t port);

// Whether an Origin header is the session server's origin: the whole text (scheme, host and port)
// equal to `serverOrigin`, letters compared without case. An empty `serverOrigin` (no session
// server known) admits no origin.
bool isSessionServerOrigin(const std::string& origin, const std::string& serverOrigin);

// A bridge request as the hand-over reads it.
struct BridgeRequest {
    std::string clientId;
    std::string nonce;  // empty when the path ends before it
    // Whether the request sets the server path prefix (more than the four segments of a bare
    // "/ws/x/ID/N"), and the prefix it sets ("" or "/a/b").
    bool setsPrefix = false;
    std::string prefix;
};

// Reads the decoded path of a WebSocket request to the bridge. Results:
enum BridgePathResult {
    BRIDGE_PATH_OK = 0,       // `request` is filled
    BRIDGE_PATH_INVALID = 1,  // too few segments, or no "ws" segment where it belongs
    BRIDGE_PATH_UNSAFE = 2,   // the client id or a prefix segment holds a refused character
};
BridgePathResult parseBridgePath(const std::string& path, BridgeRequest& request);

// A request URI for a log line: its path as read (dot segments resolved), every segment
// percent-encoded again, without its last segment (where a page puts the nonce) and without
// anything from the nonce's place on (further segments, query, fragment): those are written as
// "<nonce>". "/app/ws/x/ID/N/more?q" gives "/app/ws/x/ID/<nonce>", "/a/b/c" gives "/a/b/<nonce>";
// a URI whose path cannot be decoded gives "<unreadable>". Never throws.
std::string loggableBridgeURI(const std::string& uri);

}  // namespace wek

#endif  // WEK_JSBRIDGEPATH_H
