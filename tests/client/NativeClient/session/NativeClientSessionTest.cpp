// Tests of the screen session with a stand-in server proxy, a real video socket (a WebSocket
// peer on 127.0.0.1), a recording canvas and a scripted stream decoder: set-up, stream parameter
// updates, statistics requests and the ways a session ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CanvasRegistryFixture.h"
#include "DecoderTestSupport.h"
#include "NativeClient.h"
#include "NativeClientDecoder.h"
#include "NativeClientJSONDataFrameEvent.h"
#include "NativeClientScreenSessionFinishedEvent.h"
#include "NativeClientSession.h"
#include "NativeClientSessionInterface.h"
#include "ThreadTestSupport.h"
#include "WebSocketTestPeer.h"
#include "WekMessage.h"
#include "WekWebSocket.h"

using wek::NativeClientSession;
using wek::WekMessage;
using wektest::eventually;

namespace {

constexpr int kWaitMs = 20000;
constexpr int kBinary = Poco::Net::WebSocket::FRAME_BINARY;
constexpr int kClose = Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_CLOSE;

class FakeSessionHost : public wek::NativeClientSessionHost {
public:
    ~FakeSessionHost() override {
        for (wek::BaseEvent* event : m_events) event->release();
    }
    std::string getOwnerName() const override { return "Session 1"; }
    bool postToOwner(wek::BaseEvent* event) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        return true;
    }
    void markOwnerStopping() override {}
    bool isOwnerRunning() const override { return true; }
    bool sendControlMsg(const std::string& text, const std::string& description, bool log) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back(WekMessage(text));
        m_sentAsIs.push_back({text, description, log});
        return true;
    }
    // A message as the session handed it over: its text, description and log flag.
    struct Sent {
        std::string text;
        std::string description;
        bool log;
        bool operator==(const Sent& o) const {
            return text == o.text && description == o.description && log == o.log;
        }
    };
    std::vector<Sent> sentAsIs() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sentAsIs;
    }
    // Types of the messages sent so far.
    std::vector<int> sentTypes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> types;
        for (const WekMessage& m : m_sent) types.push_back(m.getMsgType());
        return types;
    }
    WekMessage lastSent() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent.back();
    }
    std::vector<std::pair<int, std::string>> finished() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::pair<int, std::string>> ends;
        for (wek::BaseEvent* event : m_events)
            if (auto* end = dynamic_cast<wek::NativeClientScreenSessionFinishedEvent*>(event))
                ends.emplace_back(end->getScreenIdx(), end->getReason());
        return ends;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<WekMessage> m_sent;
    std::vector<Sent> m_sentAsIs;
    std::vector<wek::BaseEvent*> m_events;
};

class NativeClientSessionTest : public wektest::CanvasRegistryFixture {
protected:
    void SetUp() override {
        CanvasRegistryFixture::SetUp();
        wek::NativeClient::m_serverParams.numScreens = 1;
        wek::NativeDecoder::setDecoderFactory(
            [](wek::WekCanvas*, wek::WekVideoStreamSpec, unsigned, unsigned) {
                return new wektest::ScriptedStreamDecoder({});
            });
    }
    void TearDown() override {
        m_session.reset();
        wek::NativeDecoder::setDecoderFactory(nullptr);
        wek::NativeClient::m_serverParams.numScreens = 1;
        CanvasRegistryFixture::TearDown();
        delete m_canvas;
    }

    // A started session of the screen, with a canvas filed for it and its video socket.
    void start(int screen = 0, bool withSocket = true) {
        m_canvas = new wektest::RecordingCanvas(screen, {wek::YUV420p});
        ASSERT_TRUE(wek::NativeClient::addCanvas(m_canvas));
        m_session = std::make_unique<NativeClientSession>(&m_host, screen);
        if (withSocket)
            m_session->setVideoSocket(new wek::WekWebSocket(m_peer.connect(), true, false, "screen"));
        m_session->startSession();
    }

    void post(const std::string& json) {
        ASSERT_TRUE(
            m_session->postToSession(new wek::NativeClientJSONDataFrameEvent(WekMessage(json), "test")));
    }
    void waitForLog(const std::string& text) {
        ASSERT_TRUE(eventually(kWaitMs, [&] { return m_capture.channel().contains(text); })) << text;
    }
    void waitForSent(std::size_t count) {
        ASSERT_TRUE(eventually(kWaitMs, [&] { return m_host.sentTypes().size() >= count; }));
    }
    void end() {
        ASSERT_TRUE(
            m_session->postToSession(new wek::NativeClientScreenSessionFinishedEvent("Client closed", 0)));
        ASSERT_TRUE(eventually(kWaitMs, [&] { return !m_host.finished().empty(); }));
        m_session->stopAndJoinSession();
    }
    int framesDecoded() { return m_session->getDecoderStats().getFrameNumber(); }

    FakeSessionHost m_host;
    wektest::WebSocketTestPeer m_peer;
    wektest::RecordingCanvas* m_canvas = nullptr;  // ours again once the session returned it
    std::unique_ptr<NativeClientSession> m_session;
};

TEST_F(NativeClientSessionTest, FirstParametersStartTheStreamWithDefaults) {
    start();
    EXPECT_EQ("Session 1", m_session->getSessionName());
    post(R"({"type":12,"session":0})");
    post(R"({"type":102,"session":0})");
    waitForSent(1);
    EXPECT_EQ(14, m_host.lastSent().getMsgType());
    EXPECT_EQ(0, m_host.lastSent().getIntValue("session"));
    waitForLog("Session 1: Received new stream parameter, specs encoding/framerate/quality '");
    EXPECT_EQ(24, m_session->params().frameRate);
    EXPECT_EQ(21, m_session->params().quality);
    EXPECT_EQ(400, m_session->params().width);
    EXPECT_EQ(400, m_session->params().height);

    // Video flows from the socket through the decoder to the canvas.
    m_peer.send("\x01\x02", kBinary);
    m_peer.send("\x03\x04", kBinary);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_canvas->m_rendered.load() == 2; }));

    // A second set of parameters opens nothing new and asks for the stream again.
    post(R"({"type":102,"session":0,"SrvVSFr":30})");
    waitForSent(2);
    EXPECT_EQ(14, m_host.lastSent().getMsgType());
    waitForLog("Session 1: Stream parameter do not require reset of decoder");
    end();
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{0, ""}}), m_host.finished());
    // One screen: the canvas goes back to the registry for the next connection.
    EXPECT_EQ((std::map<int, bool>{{0, true}}), wek::NativeClient::canvasEntries());
    wek::NativeClient::getCanvas(0, false);
}

// Every update is read over the defaults: a key it leaves out takes its default (width 400,
// stream spec 0,0,8, frame rate 24), not the screen's present value, and the decoder restarts
// when that changes the picture size or the stream spec. Bad updates change nothing.
TEST_F(NativeClientSessionTest, UpdatesRestartTheDecoderOnlyWhenTheyMust) {
    struct Case {
        const char* update;
        const char* line;  // expected log line
        bool restart;
        int width, frameRate;  // present values after the update
        wek::WekVideoEncoding encoding;
    };
    const Case cases[] = {
        {R"({"type":102,"session":0,"SrvVSFr":25,"SrvVSQual":30,"VConf":"2,0,8"})",
         "Stream parameter do not require reset of decoder", false, 400, 25, wek::H264_MAIN},
        {R"({"type":102,"session":0,"SrvVSWth":640,"VConf":"2,0,8"})",
         "Stream size changed 400x400 ->  640x400", true, 640, 24, wek::H264_MAIN},
        {R"({"type":102,"session":0,"SrvVSWth":640,"VConf":"3,0,8"})", "Stream encoding changed '", true, 640,
         24, wek::H264_HIGH},
        {R"({"type":102,"session":0,"SrvVSWth":"abc"})",
         "Retrieved invalid value for SrvVSWth (WEK_SVR_VS_PARAM_WIDTH)", false, 640, 24, wek::H264_HIGH},
        {R"({"type":102,"session":0,"SrvVSHgt":-1})",
         "Retrieved invalid value for SrvVSHgt (WEK_SVR_VS_PARAM_HEIGHT)", false, 640, 24, wek::H264_HIGH},
        {R"({"type":102,"session":0,"SrvVSWth":16385})",
         "Retrieved invalid value for SrvVSWth (WEK_SVR_VS_PARAM_WIDTH)", false, 640, 24, wek::H264_HIGH},
        // Missing keys take the defaults: without "SrvVSWth" the width goes back to 400 ...
        {R"({"type":102,"session":0,"VConf":"3,0,8"})", "Stream size changed 640x400 ->  400x400", true, 400,
         24, wek::H264_HIGH},
        // ... and without "VConf" the stream spec goes back to 0,0,8.
        {R"({"type":102,"session":0,"SrvVSFr":30})", "Stream encoding changed '", true, 400, 30,
         wek::H264_BASELINE},
        // Already at the defaults: nothing to restart.
        {R"({"type":102,"session":0})", "Stream frame rate changed 30 -> 24", false, 400, 24,
         wek::H264_BASELINE},
    };
    start();
    post(R"({"type":102,"session":0,"VConf":"2,0,8"})");
    waitForSent(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update);
        m_capture.channel().clear();
        const std::size_t before = m_host.sentTypes().size();
        post(c.update);
        waitForLog(c.line);
        // A marker handled after the update: its acknowledgement follows the update's type 14.
        const bool valid = std::string(c.line).find("invalid") == std::string::npos;
        post(R"({"type":122,"session":0,"StatOnlyAck":true})");
        waitForSent(before + (valid ? 2 : 1));
        EXPECT_EQ(22, m_host.lastSent().getMsgType());
        if (valid) {
            EXPECT_EQ(14, m_host.sentTypes()[before]);
        }
        EXPECT_EQ(c.restart, m_capture.channel().contains("Adding canvas to cache, id: 0")) << c.line;
        EXPECT_EQ(c.restart, m_capture.channel().contains("Previous decoder has been shutdown"));
        EXPECT_EQ(c.width, m_session->params().width);
        EXPECT_EQ(400, m_session->params().height);
        EXPECT_EQ(c.frameRate, m_session->params().frameRate);
        EXPECT_EQ(wek::WekVideoStreamSpec(c.encoding, wek::YUV420p, 8), m_session->params().streamSpec);
    }
    // The canvas passed from the old decoders to the last one: video still flows.
    m_peer.send("\x01", kBinary);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_canvas->m_rendered.load() == 1; }));
    end();
    wek::NativeClient::getCanvas(0, false);
}

// Bad first parameters are not taken: the next good ones still start the video.
TEST_F(NativeClientSessionTest, BadFirstParametersLeaveTheScreenWaitingForGoodOnes) {
    start();
    post(R"({"type":102,"session":0,"SrvVSCnfNo":3,"SrvVSWth":"abc"})");
    waitForLog("Session 1: Error parsing VS parameter ");
    EXPECT_EQ(-1, m_session->params().configNo);
    post(R"({"type":102,"session":0,"SrvVSCnfNo":4})");
    waitForSent(1);
    m_peer.send("\x01", kBinary);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_canvas->m_rendered.load() == 1; }));
    EXPECT_EQ(4, m_session->params().configNo);
    end();
    wek::NativeClient::getCanvas(0, false);
}

TEST_F(NativeClientSessionTest, StatisticsRequestsAreAnswered) {
    start();
    post(R"({"type":122,"session":0,"StatSvrFrNo":7})");
    waitForSent(1);
    WekMessage reply = m_host.lastSent();
    EXPECT_EQ(16, reply.getMsgType());
    EXPECT_EQ(7, reply.getIntValue("CSSvrFno"));
    EXPECT_EQ(0, reply.getIntValue("CSFno"));
    EXPECT_EQ("-1.00", reply.getStringValue("CSDas"));
    EXPECT_EQ(-1, reply.getIntValue("SrvVSCnfNo"));

    struct Case {
        const char* request;
        int replyType;
    };
    const Case cases[] = {
        {R"({"type":122,"session":0,"StatOnlyAck":true})", 22},
        {R"({"type":122,"session":0})", 22},
        {R"({"type":122,"session":0,"StatOnlyAck":false})", 16},
        {R"({"type":122,"session":0,"StatClCnt":"abc"})", 16},
        {R"({"type":122})", 16},
    };
    std::size_t sent = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        post(c.request);
        waitForSent(++sent);
        EXPECT_EQ(c.replyType, m_host.lastSent().getMsgType());
    }
    EXPECT_EQ(-1, m_host.lastSent().getIntValue("CSSvrFno"));
    EXPECT_TRUE(m_capture.channel().contains("Session 1: WEK_MSG_SCREEN_ID missing in stat request"));
    end();
    wek::NativeClient::getCanvas(0, false);
}

TEST_F(NativeClientSessionTest, SecondScreenEndsAloneAndDisposesOfItsWindow) {
    wek::NativeClient::m_serverParams.numScreens = 2;
    start(1);
    EXPECT_EQ("Session 1, display 1", m_session->getSessionName());
    post(R"({"type":102,"session":1})");
    waitForSent(1);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_canvas->m_renderingActive.load(); }));
    end();
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{1, ""}}), m_host.finished());
    EXPECT_EQ(1, m_canvas->m_deleteCalls.load());
    EXPECT_TRUE(wek::NativeClient::canvasEntries().empty());
}

TEST_F(NativeClientSessionTest, VideoCloseEndsTheSession) {
    start();
    post(R"({"type":102,"session":0})");
    waitForSent(1);
    m_peer.send("", kClose);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return !m_host.finished().empty(); }));
    m_session->stopAndJoinSession();
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{0, ""}}), m_host.finished());
    wek::NativeClient::getCanvas(0, false);
}

TEST_F(NativeClientSessionTest, SessionWithoutParametersEndsWithoutSocketOrCanvas) {
    start(0, false);
    end();
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{0, ""}}), m_host.finished());
    EXPECT_FALSE(m_capture.channel().contains("Closed video socket"));
    EXPECT_FALSE(m_capture.channel().contains("Disposing canvas"));
    // The canvas filed for the screen was never taken.
    EXPECT_EQ((std::map<int, bool>{{0, true}}), wek::NativeClient::canvasEntries());
    wek::NativeClient::getCanvas(0, false);
}

// The screen id a set-up message gives is read on other threads (the proxy's, the video receive
// and the decoder threads) while the session's thread writes it.
TEST_F(NativeClientSessionTest, SetUpScreenIdIsSeenByOtherThreads) {
    start(0, false);
    post(R"({"type":12,"session":3})");
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_session->getScreenId() == 3; }));
    EXPECT_EQ(3, m_session->getDecoderScreenId());
    end();
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{3, ""}}), m_host.finished());
    wek::NativeClient::getCanvas(0, false);
}

// The stream change request and the set-up message carry the screen id and, of the change
// wishes, only those given: frame rate and bit rate above 0, quality 0 or above, a spec not empty.
TEST_F(NativeClientSessionTest, ChangeRequestAndSetUpCarryOnlyWhatIsGiven) {
    wek::NativeClient::m_serverParams.numScreens = 2;
    start(1, false);
    struct Case {
        int frameRate;
        int bitRate;
        int quality;
        const char* spec;
        const char* text;
    };
    const Case cases[] = {
        {25, 4000, 18, "6,6,8", R"({"ChBr":4000,"ChFr":25,"ChQt":18,"VConf":"6,6,8","session":1,"type":88})"},
        {0, 0, -1, "", R"({"session":1,"type":88})"},
        {-3, -1, 0, "", R"({"ChQt":0,"session":1,"type":88})"},
        {1, 1, -2, "2,0,8", R"({"ChBr":1,"ChFr":1,"VConf":"2,0,8","session":1,"type":88})"},
    };
    std::vector<FakeSessionHost::Sent> expected;
    for (const Case& c : cases) {
        EXPECT_TRUE(m_session->sendEncodingChangeRequest(c.frameRate, c.bitRate, c.quality, c.spec));
        expected.push_back({c.text, "Encoding request change", true});
    }
    EXPECT_TRUE(m_session->sendSetup());
    expected.push_back({R"({"session":1,"type":12})", "Send Client Setup", true});
    EXPECT_EQ(expected, m_host.sentAsIs());
    EXPECT_TRUE(m_capture.channel().contains("Session 1, display 1: Sending setup message done"));

    // After a set-up from the server that names another screen, both name that one.
    post(R"({"type":12,"session":4})");
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_session->getScreenId() == 4; }));
    m_session->sendSetup();
    m_session->sendEncodingChangeRequest(0, 0, -1, "");
    const std::vector<FakeSessionHost::Sent> sent = m_host.sentAsIs();
    ASSERT_EQ(expected.size() + 2, sent.size());
    EXPECT_EQ(R"({"session":4,"type":12})", sent[expected.size()].text);
    EXPECT_EQ(R"({"session":4,"type":88})", sent[expected.size() + 1].text);
    end();
    wek::NativeClient::getCanvas(1, false);
}

// The video receive thread started on its own, before the session runs: one thread however often
// it is asked for, on the session's video socket, and the end of that socket ends the session.
TEST_F(NativeClientSessionTest, VideoReceiveThreadStartsOnceOnTheVideoSocket) {
    m_canvas = new wektest::RecordingCanvas(0, {wek::YUV420p});
    ASSERT_TRUE(wek::NativeClient::addCanvas(m_canvas));
    m_session = std::make_unique<NativeClientSession>(&m_host, 0);
    m_session->setVideoSocket(new wek::WekWebSocket(m_peer.connect(), true, false, "screen"));
    m_session->initVideoRcvThread();
    m_session->initVideoRcvThread();
    m_session->startSession();
    auto receivers = [] {
        const std::vector<std::string> names = wek::WekThread::activeThreadNames();
        return std::count(names.begin(), names.end(), std::string("Session 1 (Video-Revr)"));
    };
    ASSERT_TRUE(eventually(kWaitMs, [&] { return receivers() == 1; }));
    // Frames before any stream parameters find no decoder and are dropped.
    m_peer.send("\x01", kBinary);
    m_peer.send("", kClose);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return !m_host.finished().empty(); }));
    m_session->stopAndJoinSession();
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{0, ""}}), m_host.finished());
    EXPECT_EQ(0, receivers());
    const std::vector<std::string> lines = m_capture.channel().texts();
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.find("Session 1 (Video-Revr): created") != std::string::npos;
              }));
    EXPECT_TRUE(m_capture.channel().contains("Session 1: Closed video socket to "));
    EXPECT_EQ(0, m_canvas->m_rendered.load());
    EXPECT_TRUE(m_host.sentTypes().empty());
    wek::NativeClient::getCanvas(0, false);
}

}  // namespace
