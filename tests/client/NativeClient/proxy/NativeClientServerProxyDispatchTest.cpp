// Control-message routing, client identification and server parameters of the server proxy,
// driven on the test's thread with stand-in sessions.

#include <gtest/gtest.h>

#include "FakeCanvas.h"
#include "NativeClientVHSupport.h"
#include "SessionValues.h"
#include "ServerProxyUnitFixture.h"

namespace wektest {
namespace {

using ProxyDispatch = ServerProxyUnitFixture;

// Hands JSON messages to a server proxy and reads the effect in three places: the result of the
// dispatch, the captured log lines and process-wide values such as m_serverParams. Sessions made
// on the way record their calls as lines in m_sessions, which shows both routing and order. The
// process-wide values outlive a proxy, so a test that replaces its proxy either calls
// resetProcessValues or checks what the new proxy makes of the old values. A DispatchCase row
// gives the message, the screen count set before it, the result and a line it must log.
struct DispatchCase {
    const char* json;
    int screens;
    bool result;
    const char* line;  // a line the dispatch must write
};

// Most rows are refused, but two return true without a session: the server error for session -1
// and type 91. The test shows for them too that nothing is created.
TEST_F(ProxyDispatch, RefusesMalformedAndUnhandledMessagesWithTheirLine) {
    // Session ids start at 0 and must stay below the screen count, so 2 is refused with 2 screens.
    // Id 40 is refused even with 64 screens, so the screen count is not the only bound.
    const DispatchCase cases[] = {
        {R"({"session":0})", 1, false, "Message type missing, type ?"},
        {R"({"type":"abc"})", 1, false, "Retrieved invalid value for type (WEK_MSG_TYPE)"},
        {R"({"type":92})", 1, false, "Message (type '92' not handled type 92"},
        {R"({"type":325})", 1, false, "Message (type '325' not handled"},
        {R"({"type":5001})", 1, false, "Message (type '5001' not handled"},
        {R"({"type":5003})", 1, false, "Message (type '5003' not handled"},
        {R"({"type":12})", 1, false, ": Session id missing: "},
        {R"({"type":102,"session":"x"})", 1, false,
         "Retrieved invalid value for session (WEK_MSG_SCREEN_ID)"},
        {R"({"type":12,"session":-1})", 1, false, "Too many sessions allocated, current request: -1"},
        {R"({"type":12,"session":2})", 2, false, "Too many sessions allocated, current request: 2"},
        {R"({"type":12,"session":40})", 64, false, "Too many sessions allocated, current request: 40"},
        {R"({"type":109,"session":-1})", 1, true, "Received message SVR_ERROR for session -1"},
        {R"({"type":109,"session":0})", 1, false, ": Can't find session 0"},
        {R"({"type":122,"session":0})", 1, false, ": Couldn't find session 0"},
        {R"({"type":91})", 1, true, ": Processing type 91"},
        {R"({"type":300,"TunnelId":"t","TunnelCmd":1})", 1, false, ": Tunnel not connected"},
        {R"({"type":300,"TunnelId":"t","TunnelCmd":2})", 1, false, "Retrieved invalid value 2 for TunnelCmd"},
        {R"({"type":324})", 1, false, "Received VirtualHere control message VH_LIST_DEVICES"},
        // The page's clipboard requests: from the server's socket they are dropped by type.
        {R"({"type":5002})", 1, false, ": Dropping page message (type '5002') received from the server"},
        {R"({"type":5000,"NCAutoSync":1})", 1, false,
         ": Dropping page message (type '5000') received from the server"},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.json);
        wek::NativeClient::m_serverParams.numScreens = c.screens;
        // Several rows expect similar lines; without clearing, a row could pass on the line of an
        // earlier one.
        m_capture.channel().clear();
        EXPECT_EQ(c.result, dispatch(c.json));
        EXPECT_TRUE(logged(c.line));
    }
    // No session was made, and no slot.
    EXPECT_TRUE(m_sessions.lines().empty());
    // Looks through the slots 0 to 31, so a session stored under a wrong id would be found as
    // well.
    for (int id = 0; id < 32; ++id) EXPECT_EQ(nullptr, m_proxy->getClientSession(id));
}

// The message carries a protocol version but no type. Had the client-id handler seen it, the major
// version would no longer be 5.
TEST_F(ProxyDispatch, MessageWithoutTypeReachesNoHandler) {
    EXPECT_FALSE(dispatch(R"({"NetProtVer":"4.0"})"));
    EXPECT_FALSE(logged(": Processing "));
    EXPECT_EQ(5, wek::NativeClient::m_serverParams.netMajor.load());
}

TEST_F(ProxyDispatch, SessionRowsReachTheScreensSession) {
    wek::NativeClient::m_serverParams.numScreens = 2;
    EXPECT_TRUE(dispatch(R"({"type":12,"session":1})"));
    // The refused second set-up must leave the first session alone: the list below has a single
    // create and a single start.
    EXPECT_FALSE(dispatch(R"({"type":12,"session":1})"));
    EXPECT_TRUE(logged(": Session already initialized 1"));
    EXPECT_TRUE(dispatch(R"({"type":122,"session":1})"));
    EXPECT_TRUE(dispatch(R"({"type":109,"session":1})"));
    // This message names no session, yet it reaches the one that exists as "Client closed".
    EXPECT_TRUE(dispatch(R"({"type":91})"));
    // The whole list is compared, so order counts: a session is created and started before it gets
    // its first event, the session id itself.
    EXPECT_EQ(
        (std::vector<std::string>{"create 1", "start 1", "event 1 Session id", "event 1 Session message",
                                  "event 1 Server error", "event 1 Client closed"}),
        m_sessions.lines());
    EXPECT_NE(nullptr, m_proxy->getClientSession(1));
    // The session stays after a second set-up was refused; the proxy deletes it at its end.
    m_proxy.reset();
    // Exactly one stop and one delete: a session that is deleted twice or left behind by the proxy
    // fails here.
    EXPECT_EQ(1, m_sessions.count("stop 1"));
    EXPECT_EQ(1, m_sessions.count("delete 1"));
}

TEST_F(ProxyDispatch, FailedVideoConnectionForwardsNothingAndTheNextStreamParametersRetry) {
    // The proxy was never handed a client id: the video socket cannot be opened.
    EXPECT_TRUE(dispatch(R"({"type":12,"session":0})"));
    // Each stream-parameter message makes its own attempt, so two messages give two connecting
    // lines and two error lines. The failure is not remembered as final.
    EXPECT_FALSE(dispatch(R"({"type":102,"session":0})"));
    EXPECT_FALSE(dispatch(R"({"type":102,"session":0})"));
    EXPECT_EQ(2, linesWith(": Connecting video socket to server for session 0"));
    EXPECT_EQ(2, linesWith(": Error connecting video connection to server"));
    // The parameters are forwarded only once the video connection stands, so the session sees none
    // of them.
    EXPECT_EQ(0, m_sessions.count("event 0 VS parameter"));
    EXPECT_FALSE(dispatch(R"({"type":102,"session":1})"));
    EXPECT_TRUE(logged(": Can't find session 1"));
}

TEST_F(ProxyDispatch, ThrowingHandlerEndsOnlyItsMessage) {
    // An unreadable host flag throws out of the client-id handler.
    EXPECT_FALSE(
        dispatch(R"({"type":100,"NetProtVer":"5.0","SvrVer":"16.0.0","Paused":0,"ClntIsHost":"x"})"));
    // The exception is caught around the single message: the dispatch returns false with this
    // line, and the keyboard message that follows is handled as usual.
    EXPECT_TRUE(logged(": Error processing request (type '100')"));
    EXPECT_TRUE(dispatch(R"({"type":156,"KBMCtrlVal":1})"));
}

// The secret travels in messages that end differently: by type, without a type, without a session,
// without the control value, and outbound without a socket. None of the resulting lines may quote
// it.
TEST_F(ProxyDispatch, LinesNameMessagesByTypeAndLengthNeverByText) {
    const std::string secret = "clipboard-secret-text";
    dispatch(R"({"type":206,"data":")" + secret + R"("})");
    dispatch(R"({"type":105,"data":")" + secret + R"("})");
    dispatch(R"({"data":")" + secret + R"("})");
    dispatch(R"({"type":12,"data":")" + secret + R"("})");
    dispatch(R"({"type":156,"data":")" + secret + R"("})");
    m_proxy->sendControlMsg(R"({"type":105,"data":")" + secret + R"("})", "paste", true);
    // Shows that lines were written and what they name instead of the text; otherwise the next
    // check would also hold for an empty log.
    EXPECT_TRUE(logged("Server ctrl send not initialized 'type 105, "));
    EXPECT_FALSE(logged(secret));
}

// --- Client identification ---------------------------------------------------------------------

TEST_F(ProxyDispatch, ClientIdMessageIsTakenOrRefusedByItsFields) {
    // clientId is the id the proxy must hold afterwards; "page-id" means that the one from the
    // page was kept. A null line means that no line is checked for the case.
    struct Case {
        const char* json;
        bool result;
        const char* clientId;
        const char* line;
    } cases[] = {
        {R"({"type":100,"NetProtVer":"5.0","SvrVer":"16.0.0","Paused":0,"ClntID":"abc","ClntIsHost":1})",
         true, "abc", nullptr},
        {R"({"type":100,"SvrVer":"16.0.0","Paused":0,"ClntID":"abc"})", false, "page-id",
         ": Protocol version missing in message, "},
        {R"({"type":100,"NetProtVer":"5.0","SvrVer":"16.0.0","Paused":"yes","ClntID":"abc"})", false,
         "page-id", "Retrieved invalid value for Paused (WEK_SVR_VIDEO_PAUSED)"},
        {R"({"type":100,"NetProtVer":"5.0","SvrVer":"16.0.0","Paused":0})", true, "page-id",
         "ClientID missing in message, "},
        // An id that would change the paths of the video and tunnel sockets is not taken.
        {R"({"type":100,"NetProtVer":"5.0","SvrVer":"16.0.0","Paused":0,"ClntID":"a/../b\r\nX: y"})", true,
         "page-id", "ClientID missing in message, "},
        {R"({"type":100,"NetProtVer":"5.0","SvrVer":"15.2.1","Paused":0,"ClntID":"abc"})", true, "abc",
         "Connected to server with version 15.2.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The old proxy goes first, so whatever it changes at its end is wiped by the reset, and
        // the new one starts from fresh values.
        m_proxy.reset();
        resetProcessValues();
        m_proxy.reset(new wek::NativeClientServerProxy("127.0.0.1"));
        // Nothing listens on port 1 of the loopback: the connection fails at once.
        wek::SessionValues::setServer(false, 1);
        // The page's id, as the hand-over would have given it (the connection itself fails).
        m_proxy->connectServerProxyToServer(nullptr, "page-id");
        // Clears only after the connection attempt, so that its lines are not taken for those of
        // the dispatched message.
        m_capture.channel().clear();
        EXPECT_EQ(c.result, dispatch(c.json));
        EXPECT_EQ(c.clientId, m_proxy->getClientId());
        if (c.line) EXPECT_TRUE(logged(c.line));
    }
    EXPECT_FALSE(logged("Connected to server with version 16.0.0"));
    // Port 1 is a process-wide setting and would otherwise stay for the tests that follow.
    wek::SessionValues::reset();
}

// Both versions are split at the dot: "5.0" gives 5 and 0, "16.0.0" gives 16 and 0. The version
// line stays out here, while the table above expects it for 15.2.1.
TEST_F(ProxyDispatch, FirstClientIdRecordsVersionsHostFlagAndCapabilities) {
    EXPECT_TRUE(dispatch(
        R"({"type":100,"NetProtVer":"5.0","SvrVer":"16.0.0","Paused":0,"ClntID":"abc","ClntIsHost":0})"));
    const wek::NativeClientServerParams& params = wek::NativeClient::m_serverParams;
    EXPECT_EQ(5, params.netMajor.load());
    EXPECT_EQ(0, params.netMinor.load());
    EXPECT_EQ(16, params.serverMajor.load());
    EXPECT_EQ(0, params.serverMinor.load());
    EXPECT_FALSE(m_proxy->isClientHost());
    EXPECT_FALSE(logged("Connected to server with version"));
    // The capabilities go to the page: this proxy has none.
    EXPECT_TRUE(logged("Can't get web client connection"));
}

// A different major version refuses the client id and leaves the proxy without one. Later messages
// on this connection are then refused as well, even a well-formed keyboard message.
TEST_F(ProxyDispatch, OtherProtocolMajorEndsThisConnectionOnly) {
    EXPECT_FALSE(dispatch(R"({"type":100,"NetProtVer":"4.9","SvrVer":"12.0.0","Paused":0,"ClntID":"abc"})"));
    EXPECT_TRUE(logged(": Server version \"12.0.0\" is not compatible with client version \"16.0.0\""));
    EXPECT_EQ("", m_proxy->getClientId());
    EXPECT_FALSE(dispatch(R"({"type":156,"KBMCtrlVal":1})"));
    EXPECT_TRUE(logged("Message format version mismatch, received '4', client supports '5'"));
    // The next server is judged by what it announces itself.
    m_proxy.reset(new wek::NativeClientServerProxy("127.0.0.1"));
    // The process values were not reset, so the major version 4 of the first server may still be
    // there; the new proxy must accept its server by the version in this message.
    EXPECT_TRUE(dispatch(R"({"type":100,"NetProtVer":"5.0","SvrVer":"16.0.0","Paused":0,"ClntID":"abc"})"));
    EXPECT_TRUE(dispatch(R"({"type":156,"KBMCtrlVal":1})"));
}

// The major version agrees, so the connection is accepted either way. A differing minor version
// costs only USB forwarding: the flag is cleared and an error is set, but only if the flag was on.
TEST_F(ProxyDispatch, ProtocolMinorMismatchSwitchesUsbOff) {
    wek::g_bVirtualHereCurrentlyEnabled = true;
    EXPECT_TRUE(dispatch(R"({"type":100,"NetProtVer":"5.1","SvrVer":"16.0.0","Paused":0,"ClntID":"abc"})"));
    EXPECT_FALSE(wek::g_bVirtualHereCurrentlyEnabled.load());
    EXPECT_TRUE(wek::NativeClient::hasError(wek::NativeClient::ERROR_SERVER_NET_MINOR));
    EXPECT_TRUE(logged("Disabling USB integration"));
    // Without USB forwarding the minor version changes nothing else.
    resetProcessValues();
    EXPECT_TRUE(dispatch(R"({"type":100,"NetProtVer":"5.1","SvrVer":"16.0.0","Paused":0,"ClntID":"abc"})"));
    EXPECT_EQ(0u, wek::NativeClient::getError());
    EXPECT_EQ(1, wek::NativeClient::m_serverParams.netMinor.load());
}

// --- Server parameters -------------------------------------------------------------------------

TEST_F(ProxyDispatch, ServerParametersSpreadOverTheProcessValues) {
    // Only the screen count is given. The rest falls back to defaults: copy and paste on,
    // monitoring and auto-sync off, and a missing parameter gets a line but does not fail the
    // message.
    EXPECT_TRUE(dispatch(R"({"type":101,"SvrPNumScrs":2})"));
    EXPECT_EQ(2, wek::NativeClient::m_serverParams.numScreens.load());
    EXPECT_TRUE(logged(": Server 'WEK_SVR_PARAM_LOCALCURSOR' parameter missing"));
    EXPECT_TRUE(wek::g_clipboardCopyEnabled.load());
    EXPECT_TRUE(wek::g_clipboardPasteEnabled.load());
    EXPECT_FALSE(wek::g_monitoringActive.load());
    EXPECT_FALSE(wek::g_clipboardAutoSyncClient.load());

    // 4195840 is hex 400600, that is bits 9, 10 and 22; the 8388608 sent further down is bit 23
    // alone. The two share no bit, yet auto-sync is on after both.
    EXPECT_TRUE(dispatch(
        R"({"type":101,"SvrPFeatures":4195840,"SrvPasteFragSize":77,"SrvAllowedUSBDevs":"1234:5678","SvrPCtrl":1})"));
    EXPECT_TRUE(wek::g_clipboardAutoSyncClient.load());
    EXPECT_TRUE(wek::g_monitoringActive.load());
    EXPECT_FALSE(wek::g_clipboardAutoSyncNotifications.load());
    EXPECT_EQ(77, wek::g_maxPasteFragSize.load());
    EXPECT_EQ("1234:5678", wek::NativeClientVHSupport::getAllowList());
    EXPECT_TRUE(wek::NativeClient::m_serverParams.controller.load());

    EXPECT_TRUE(dispatch(R"({"type":101,"SvrPFeatures":8388608})"));
    // Features are taken anew from each message: monitoring goes off again because its bit is no
    // longer there. The device list differs, since leaving it out keeps the old one.
    EXPECT_FALSE(wek::g_monitoringActive.load());
    EXPECT_TRUE(wek::g_clipboardAutoSyncClient.load());
    EXPECT_TRUE(wek::g_clipboardAutoSyncNotifications.load());
    // A message without the list keeps the one before.
    EXPECT_EQ("1234:5678", wek::NativeClientVHSupport::getAllowList());
    // The device list lives in the process, not in the proxy, and would reach later tests.
    wek::NativeClientVHSupport::resetForTest();
}

// Reading stops at the first unreadable value and takes nothing back: the controller flag before
// it stays set, while the screen count after it is never applied and remains 1 instead of 3.
TEST_F(ProxyDispatch, UnreadableServerParameterStopsTheProxy) {
    EXPECT_FALSE(dispatch(R"({"type":101,"SvrPCtrl":1,"SvrPKBM":"yes","SvrPNumScrs":3})"));
    EXPECT_TRUE(logged(": Retrieved invalid value for SvrPKBM (WEK_SVR_PARAM_KBM_ASSIGNED)"));
    EXPECT_TRUE(logged(": Error parsing server parameter"));
    EXPECT_TRUE(wek::NativeClient::m_serverParams.controller.load());
    EXPECT_EQ(1, wek::NativeClient::m_serverParams.numScreens.load());
}

TEST_F(ProxyDispatch, KeyboardControlMessage) {
    const struct {
        const char* json;
        bool result;
        bool control;
    } cases[] = {
        {R"({"type":156,"KBMCtrlVal":1})", true, true},
        {R"({"type":156})", false, true},
        {R"({"type":156,"KBMCtrlVal":0})", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.result, dispatch(c.json));
        EXPECT_EQ(c.control, wek::NativeClient::m_serverParams.hasKbmControl.load());
    }
    EXPECT_TRUE(logged("Control-request value missing, "));
}

// Follows one canvas through its ids: -1 for the main window, 0 while there is one screen, -42
// while it is parked with two screens, and back to -1 when the proxy ends.
TEST_F(ProxyDispatch, ScreenCountRelabelsTheMainCanvas) {
    ASSERT_TRUE(wek::NativeClient::addCanvas(new FakeCanvas(-1)));
    EXPECT_TRUE(dispatch(R"({"type":101,"SvrPNumScrs":1})"));
    EXPECT_EQ((std::map<int, bool>{{0, true}}), wek::NativeClient::canvasEntries());
    // The end of the proxy gives the main window its canvas back.
    m_proxy.reset();
    EXPECT_EQ((std::map<int, bool>{{-1, true}}), wek::NativeClient::canvasEntries());

    m_proxy.reset(new wek::NativeClientServerProxy("127.0.0.1"));
    EXPECT_TRUE(dispatch(R"({"type":101,"SvrPNumScrs":2})"));
    EXPECT_EQ((std::map<int, bool>{{-42, true}}), wek::NativeClient::canvasEntries());
    // Back to one screen: the parked canvas serves screen 0.
    EXPECT_TRUE(dispatch(R"({"type":101,"SvrPNumScrs":1})"));
    EXPECT_EQ((std::map<int, bool>{{0, true}}), wek::NativeClient::canvasEntries());
    // The proxy has to end first: only then is the canvas back under -1, where the removal below
    // looks for it.
    m_proxy.reset();
    EXPECT_TRUE(wek::NativeClient::removeCanvas(-1));
}

// --- Outbound without a connection -------------------------------------------------------------

TEST_F(ProxyDispatch, OutboundWithoutSocketsIsRefusedWithALine) {
    EXPECT_FALSE(m_proxy->sendControlMsg(R"({"type":30,"session":1})", "Send resync", true));
    EXPECT_TRUE(logged("Server ctrl send not initialized 'type 30, "));
    EXPECT_FALSE(m_proxy->updateWebClient(R"({"type":960})", true));
    EXPECT_TRUE(logged("Can't get web client connection"));
    // There is still no page connection, but the expected line is about the length: 9000000 bytes
    // are refused for their size, whether or not anyone could receive them.
    EXPECT_FALSE(m_proxy->updateWebClient(std::string(9000000, 'x'), false));
    EXPECT_TRUE(logged("too long (9000000 bytes"));
}

}  // namespace
}  // namespace wektest
