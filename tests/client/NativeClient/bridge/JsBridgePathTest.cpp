// Tests of how the js-bridge reads a request's method and path.

#include "JsBridgePath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "JsBridgeHandlers.h"
#include "Poco/Net/SocketAddress.h"

using namespace wek;

namespace {

// Runs fixed tables of methods, paths, hosts and origins through the bridge's deciding functions
// and compares the answers, without opening a connection. The tests climb from single checks,
// through finding the "ws" segment and parsing the path, to the admission status that combines
// them. Each table has a row struct, a PrintTo for it, an empty fixture class and one TEST_P body
// that runs once per row, so a new case is usually just a new row. No state is shared between
// tests, and they can run in any order.
TEST(JsBridgePath, OnlyGetPostAndHeadAreEnabled) {
    for (const char* method : {"GET", "POST", "HEAD"}) EXPECT_TRUE(isEnabledHTTPMethod(method)) << method;
    // "get" and "GET " pin an exact comparison: neither letter case nor surrounding blanks are
    // forgiven.
    for (const char* method : {"PUT", "DELETE", "OPTIONS", "get", "", "GET "})
        EXPECT_FALSE(isEnabledHTTPMethod(method)) << method;
}

struct DepthCase {
    const char* path;
    // Index of the chosen "ws" segment counted from 0, which is also the number of segments before
    // it; -1 when no "ws" qualifies.
    int depth;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DepthCase; otherwise failures show the row as raw bytes.
void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << '"' << c.path << '"';
}

class PrefixDepthTest : public testing::TestWithParam<DepthCase> {};

TEST_P(PrefixDepthTest, FindsTheLastWsSegmentWithThreeSegmentsBehindIt) {
    EXPECT_EQ(getServerPathPrefixDepth(GetParam().path), GetParam().depth) << GetParam().path;
}

// In "/p/ws/ws/ID/N" the second "ws" has only two segments behind it, so the first one, at index
// 1, is chosen. A trailing slash counts as an empty third segment and moves the choice to index 2.
// Elsewhere empty and "." segments drop out before counting: "//ws//x/./ID/N" is ws, x, ID, N and
// gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, PrefixDepthTest,
    testing::Values(DepthCase{"/ws/x/ID/N", 0}, DepthCase{"/app/web/ws/x/ID/N", 2}, DepthCase{"/a/ws/b", -1},
                    DepthCase{"/a/b/c/d", -1}, DepthCase{"/p/ws/ws/ID/N", 1}, DepthCase{"/p/ws/ws/ID/N/", 2},
                    DepthCase{"//ws//x/./ID/N", 0}, DepthCase{"/a/../ws/x/ID/N", 0},
                    DepthCase{"/ws/x/ID", -1}, DepthCase{"", -1}, DepthCase{"/", -1},
                    // Plain segments: no device, no home directory, nothing above the root.
                    DepthCase{"/c:/ws/x/ID/N", 1}, DepthCase{"~/ws/x/ID/N", 1},
                    DepthCase{"../ws/x/ID/N", 0}));

// The fields after result are compared only for BRIDGE_PATH_OK; in the other rows they are
// fillers.
struct ParseCase {
    const char* path;
    BridgePathResult result;
    const char* clientId;
    const char* nonce;
    // Kept apart from prefix because an empty prefix can be set on purpose: "/ws/x/ID/N/extra"
    // gives true with "", while the bare "/ws/x/ID/N" gives false.
    bool setsPrefix;
    const char* prefix;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    // Control characters as hexadecimal escapes: test names are one line.
    static const char* const kHex = "0123456789abcdef";
    *os << '"';
    for (const char ch : std::string(c.path)) {
        // Plain char may be signed: a byte above 0x7f would then be negative, pass the test below
        // 0x20 and index before the start of kHex. As unsigned, a carriage return (0x0d) prints as
        // \x0d.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20)
            *os << "\\x" << kHex[byte >> 4] << kHex[byte & 0xf];
        else
            *os << ch;
    }
    *os << '"';
}

class BridgePathTest : public testing::TestWithParam<ParseCase> {};

TEST_P(BridgePathTest, ReadsClientIdNonceAndPrefix) {
    const ParseCase& c = GetParam();
    BridgeRequest request;
    // The assertion ends the test on a wrong result, so the fields of a request that was not
    // parsed as expected are never compared.
    ASSERT_EQ(parseBridgePath(c.path, request), c.result) << c.path;
    if (c.result != BRIDGE_PATH_OK) return;
    EXPECT_EQ(request.clientId, c.clientId);
    EXPECT_EQ(request.nonce, c.nonce);
    EXPECT_EQ(request.setsPrefix, c.setsPrefix);
    EXPECT_EQ(request.prefix, c.prefix);
}

// Dot segments are resolved before the prefix is taken: in "../a/../../b/ws/x/ID/N" only b is left
// in front of "ws", so the prefix is "/b", and "../../ws/x/ID/N" shrinks to the bare form that
// sets none. For "/p/ws/ws/ID/N" the choice differs from the depth table, which gives 1 for the
// same text.
INSTANTIATE_TEST_SUITE_P(
    Table, BridgePathTest,
    testing::Values(ParseCase{"/ws/x/ID/N", BRIDGE_PATH_OK, "ID", "N", false, ""},
                    ParseCase{"/app/web/ws/x/ID/N", BRIDGE_PATH_OK, "ID", "N", true, "/app/web"},
                    // The second "ws" is taken: the nonce is then missing.
                    ParseCase{"/p/ws/ws/ID/N", BRIDGE_PATH_OK, "N", "", true, "/p/ws"},
                    ParseCase{"/ws/x/ID/N/extra", BRIDGE_PATH_OK, "ID", "N", true, ""},
                    ParseCase{"/ws/x/ID", BRIDGE_PATH_INVALID, "", "", false, ""},
                    ParseCase{"/a/b/c/d/e", BRIDGE_PATH_INVALID, "", "", false, ""},
                    // Segments that would break a request line or a path on their way to the server.
                    ParseCase{"/ws/x/I\r\nD/N", BRIDGE_PATH_UNSAFE, "", "", false, ""},
                    ParseCase{"/a\r\nb/ws/x/ID/N", BRIDGE_PATH_UNSAFE, "", "", false, ""},
                    ParseCase{"/app/ws/x/I D/N", BRIDGE_PATH_UNSAFE, "", "", false, ""},
                    ParseCase{"/a?b/ws/x/ID/N", BRIDGE_PATH_UNSAFE, "", "", false, ""},
                    ParseCase{"/a.b/ws/x/I-D_.~9/N", BRIDGE_PATH_OK, "I-D_.~9", "N", true, "/a.b"},
                    // A bare path of four segments must start with "ws".
                    ParseCase{"/a/b/c/d", BRIDGE_PATH_INVALID, "", "", false, ""},
                    ParseCase{"/q/ws/x/ID/", BRIDGE_PATH_INVALID, "", "", false, ""},
                    // A first segment ending in ":" is no device, "~" no home directory, and ".."
                    // cannot climb above the root into the prefix.
                    ParseCase{"/c:/ws/x/ID/N", BRIDGE_PATH_UNSAFE, "", "", false, ""},
                    ParseCase{"~/ws/x/ID/N", BRIDGE_PATH_OK, "ID", "N", true, "/~"},
                    ParseCase{"../../ws/x/ID/N", BRIDGE_PATH_OK, "ID", "N", false, ""},
                    ParseCase{"../a/../../b/ws/x/ID/N", BRIDGE_PATH_OK, "ID", "N", true, "/b"}));

// The nonce's segment is masked and whatever follows it is dropped, as are the query, the fragment
// and the scheme with its host. Escapes such as %0D%0A stay encoded, so they cannot break the log
// line. Text that cannot be decoded is replaced as a whole, since the place of a nonce in it is
// unknown.
TEST(JsBridgePath, LogLinesShowNoNonce) {
    const struct {
        const char* uri;
        const char* logged;
    } cases[] = {
        {"/ws/desktop/ID/N0nce-_x", "/ws/desktop/ID/<nonce>"},
        {"/app/web/ws/desktop/ID/N0nce?x=1#f", "/app/web/ws/desktop/ID/<nonce>"},
        {"/ws/desktop/%0D%0A/N0nce", "/ws/desktop/%0D%0A/<nonce>"},  // refused client id
        // Segments behind the nonce, resolved dot segments, an encoded nonce, the absolute form.
        {"/ws/desktop/ID/N0nce/tail/more", "/ws/desktop/ID/<nonce>"},
        {"/ws/desktop/ID/N0nce/a/..", "/ws/desktop/ID/<nonce>"},
        {"/ws/desktop/ID/N0%6Ece", "/ws/desktop/ID/<nonce>"},
        {"http://127.0.0.1:4000/ws/desktop/ID/N0nce", "/ws/desktop/ID/<nonce>"},
        // No bridge path, or none with a nonce: the last segment is where a page puts it.
        {"/ws/desktop/ID", "/ws/desktop/<nonce>"},
        {"/p/ws/ws/ID/N0nce", "/p/ws/ws/ID/<nonce>"},
        {"/a/ws/b", "/a/ws/<nonce>"},
        {"/a/b/c/d", "/a/b/c/<nonce>"},
        {"/a%20b/c", "/a%20b/<nonce>"},
        {"/", "/"},
        {"%zz", "<unreadable>"},
        {"/ws/desktop/ID/N0nce/%zz", "<unreadable>"},
    };
    for (const auto& c : cases) EXPECT_EQ(loggableBridgeURI(c.uri), c.logged) << c.uri;
}

TEST(JsBridgePath, SafeSegmentsAreTheUnreservedCharacters) {
    EXPECT_TRUE(isSafePathSegment("AZaz09._~-"));
    // "a%41" fails on the percent sign itself: the check does not decode it to "aA". The two bytes
    // of the accented letter fail because only ASCII characters are accepted.
    for (const char* bad : {"", "a b", "a/b", "a%41", "a\nb", "caf\xc3\xa9", "a:b", "a@b"})
        EXPECT_FALSE(isSafePathSegment(bad)) << bad;
}

// The session server of the admission cases, and the port the requests come to.
const char* const kServerOrigin = "https://desk.example:8443";
// Must agree with the port written in the hosts of the table; changing only one of them turns the
// admitted rows into 403.
constexpr std::uint16_t kBridgePort = 4000;

struct AdmissionCase {
    const char* method;
    const char* peer;
    const char* uri;
    // The HTTP status of the refusal, or 0 when the request is admitted.
    int status;
    // Size of the JSON error body, checked for refusals only. The fixed text takes 31 characters,
    // so "Forbidden" with 9 makes 40 and "Method Not Allowed" with 18 makes 49.
    std::size_t bodyLength;
    // A list, because a request may carry the header several times or not at all. A row that
    // leaves it out gets this default, while a row that writes {} gets no Host.
    std::vector<std::string> hosts = {"127.0.0.1:4000"};
    // Empty means that no Origin header was sent, which is admitted; the text "null" is a header
    // value like others and is refused.
    std::vector<std::string> origins = {};
};

void PrintTo(const AdmissionCase& c, std::ostream* os) {
    *os << c.method << ' ' << c.uri << " from " << c.peer;
    // Many rows share method, peer and URI, and only the Host and Origin values tell them apart in
    // a failure message.
    for (const std::string& host : c.hosts) *os << " Host " << host;
    for (const std::string& origin : c.origins) *os << " Origin " << origin;
}

class AdmissionTest : public testing::TestWithParam<AdmissionCase> {};

TEST_P(AdmissionTest, RefusesMethodPeerHostOriginAndPathInThatOrder) {
    const AdmissionCase& c = GetParam();
    BridgeRequestHeaders headers;
    headers.hosts = c.hosts;
    headers.origins = c.origins;
    headers.bridgePort = kBridgePort;
    headers.serverOrigin = kServerOrigin;
    EXPECT_EQ(
        RequestHandlerFactory::admissionStatus(c.method, Poco::Net::SocketAddress(c.peer), c.uri, headers),
        c.status);
    if (c.status != 0) {
        EXPECT_EQ(SimpleErrorHandler::errorBody(c.status).size(), c.bodyLength);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AdmissionTest,
    testing::Values(
        AdmissionCase{"PUT", "127.0.0.1:4000", "/ws/a/b/c", 405, 49},
        AdmissionCase{"PUT", "10.1.2.3:4000", "/a/b", 405, 49},
        AdmissionCase{"GET", "10.1.2.3:4000", "/ws/a/b/c", 403, 40},
        AdmissionCase{"GET", "192.168.1.5:4000", "/a/b", 403, 40},
        AdmissionCase{"GET", "127.0.0.1:4000", "/a/ws/b", 400, 42},
        AdmissionCase{"GET", "127.0.0.1:4000", "/a/b/c/d", 400, 42},
        AdmissionCase{"GET", "127.0.0.1:4000", "/ws/%zz/b/c", 400, 42},
        AdmissionCase{"GET", "127.0.0.1:4000", "/ws/a/b/c", 0, 0},
        AdmissionCase{"POST", "127.0.0.5:4000", "/x/ws/a/b/c", 0, 0},
        AdmissionCase{"HEAD", "[::1]:4000", "/ws/a/b/c", 0, 0},
        // Host: the endpoint by address or name, with its port.
        AdmissionCase{"GET", "127.0.0.1:4000", "/ws/a/b/c", 0, 0, {"localhost:4000"}},
        AdmissionCase{"GET", "127.0.0.1:4000", "/ws/a/b/c", 0, 0, {"LocalHost:4000"}},
        // DNS rebinding: another name that resolves to 127.0.0.1.
        AdmissionCase{"GET", "127.0.0.1:4000", "/ws/a/b/c", 403, 40, {"evil.example:4000"}},
        AdmissionCase{"GET", "127.0.0.1:4000", "/ws/a/b/c", 403, 40, {"127.0.0.1"}},
        AdmissionCase{"GET", "127.0.0.1:4000", "/ws/a/b/c", 403, 40, {"127.0.0.1:4001"}},
        AdmissionCase{"GET", "127.0.0.1:4000", "/ws/a/b/c", 403, 40, {"127.0.0.1:04000"}},
        AdmissionCase{"GET", "127.0.0.1:4000", "/ws/a/b/c", 403, 40, {}},
        AdmissionCase{"GET", "127.0.0.1:4000", "/ws/a/b/c", 403, 40, {"127.0.0.1:4000", "evil.example:4000"}},
        // Origin: absent, or the session server's whole origin.
        AdmissionCase{
            "GET", "127.0.0.1:4000", "/ws/a/b/c", 0, 0, {"127.0.0.1:4000"}, {"https://desk.example:8443"}},
        AdmissionCase{
            "GET", "127.0.0.1:4000", "/ws/a/b/c", 0, 0, {"127.0.0.1:4000"}, {"HTTPS://Desk.Example:8443"}},
        AdmissionCase{
            "GET", "127.0.0.1:4000", "/ws/a/b/c", 403, 40, {"127.0.0.1:4000"}, {"https://evil.example"}},
        AdmissionCase{
            "GET", "127.0.0.1:4000", "/ws/a/b/c", 403, 40, {"127.0.0.1:4000"}, {"http://desk.example:8443"}},
        AdmissionCase{
            "GET", "127.0.0.1:4000", "/ws/a/b/c", 403, 40, {"127.0.0.1:4000"}, {"https://desk.example:8444"}},
        AdmissionCase{
            "GET", "127.0.0.1:4000", "/ws/a/b/c", 403, 40, {"127.0.0.1:4000"}, {"https://desk.example"}},
        AdmissionCase{"GET", "127.0.0.1:4000", "/ws/a/b/c", 403, 40, {"127.0.0.1:4000"}, {"null"}},
        AdmissionCase{"GET",
                      "127.0.0.1:4000",
                      "/ws/a/b/c",
                      403,
                      40,
                      {"127.0.0.1:4000"},
                      {"https://desk.example:8443", "https://evil.example"}}));

TEST(JsBridgeAdmission, NoOriginIsTheServersWhileNoServerIsKnown) {
    BridgeRequestHeaders headers;
    headers.hosts = {"127.0.0.1:4000"};
    headers.bridgePort = kBridgePort;
    // serverOrigin is left unset here and the Host is right, so the 403 can only come from this
    // empty Origin, which a plain string comparison would find equal to the unknown server's.
    headers.origins = {""};
    EXPECT_EQ(RequestHandlerFactory::admissionStatus("GET", Poco::Net::SocketAddress("127.0.0.1:1"),
                                                     "/ws/a/b/c", headers),
              403);
    EXPECT_FALSE(isSessionServerOrigin("", ""));
    EXPECT_FALSE(isSessionServerOrigin("https://desk.example:8443", ""));
}

// The spacing is part of the expectation: the body lengths in the admission table count these
// exact characters, so both change together.
TEST(JsBridgeErrorBody, IsOneLineOfJson) {
    EXPECT_EQ(SimpleErrorHandler::errorBody(405), "{\"success\": false, \"error\": \"Method Not Allowed\"}");
    EXPECT_EQ(SimpleErrorHandler::errorBody(403), "{\"success\": false, \"error\": \"Forbidden\"}");
    EXPECT_EQ(SimpleErrorHandler::errorBody(400), "{\"success\": false, \"error\": \"Bad Request\"}");
}

}  // namespace
