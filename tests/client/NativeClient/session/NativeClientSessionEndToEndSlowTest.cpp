// Screen sessions end to end: the native client hands a page over to a real proxy, which sets up
// real screen sessions against the in-process test server; the server streams its clip over the
// video socket through the receive thread and the decoder thread into test canvases. Also the
// proxy's life over many hand-overs with stand-in sessions.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "NativeClientDecoder.h"
#include "NativeClientSession.h"
#include "NativeClientSessionFactory.h"
#include "ServerProxyFixture.h"
#include "StreamDecoder.h"
#include "StreamDecoderLibAVH264.h"
#include "WekScopedLock.h"

namespace wektest {
namespace {

constexpr int kWaitMs = 60000;
// Pictures of the B-frame clip its decoder holds back until the stream ends.
constexpr int kHeldBack = 2;
const std::string kDataDir = VELMORA_TEST_DATA_DIR "/video";

std::vector<std::string> referenceMd5(const std::string& clip) {
    std::ifstream in(kDataDir + "/" + clip + ".md5");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line.substr(0, 32));
    return lines;
}

// --- Load on the proxy, stand-in sessions -------------------------------------------------------

class ServerProxyLoad : public ServerProxyFixture {};

// Hand-over and disconnect again and again: the proxies' threads and descriptors all go, and
// the server keeps no worker for a video socket the client closed.
TEST_F(ServerProxyLoad, RepeatedHandOversAndDisconnectsLeaveNoThreadOrDescriptor) {
    constexpr int kCycles = 100;
    TestServer& server = startServer();
    int round = 0;
    auto cycle = [&] {
        handOver("page-id");
        ++round;
        ASSERT_TRUE(m_sessions.waitFor("event 0 VS parameter", kWaitMs, round));
        ASSERT_TRUE(eventually(kWaitMs, [&] {
            int videos = 0;
            for (const ServerEvent& e : server.events().of("ticket-frame"))
                videos += e.get("kind") == "video";
            return videos >= round;
        }));
        ASSERT_TRUE(server.command("CLOSE"));
        ASSERT_TRUE(waitLine(": Connection to server 127.0.0.1 terminated", round));
    };
    // What the test peer and the server keep of ended connections is closed before counting.
    auto settled = [&] {
        m_peer.reset(new WebSocketTestPeer);
        m_pages = 0;
        return eventually(kWaitMs, [&] {
            return proxyThreads() == 0 && server.liveSockets("control") == 0 &&
                   server.liveSockets("video") == 0;
        });
    };
    // One round first: what a process sets up once is there before counting.
    cycle();
    ASSERT_TRUE(settled());
    const std::vector<std::string> threads = wek::WekThread::activeThreadNames();
    const int descriptors = openDescriptors();
    for (int i = 1; i < kCycles; ++i) {
        SCOPED_TRACE(i);
        cycle();
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(settled());
    EXPECT_EQ(threads, wek::WekThread::activeThreadNames());
    EXPECT_TRUE(eventually(kWaitMs, [&] { return openDescriptors() == descriptors; }))
        << openDescriptors() << " descriptors open, " << descriptors << " before";
}

// A server that reads nothing any more blocks the sender: once its queue is full, a control
// message is refused with a warning that names it by type, length and description, and the
// caller learns of it.
TEST_F(ServerProxyLoad, FullSenderQueueRefusesMessagesWithAWarning) {
    TestServerOptions options;
    options.failures = {"stop-reading"};
    startServer(options);
    handOver("page-id");
    ASSERT_TRUE(m_sessions.waitFor("event 0 VS parameter", kWaitMs));
    wek::NativeClientSessionHost* host = m_sessions.host();
    bool refused = false;
    {
        // The native client's proxy mutex keeps the proxy alive across the calls.
        wek::WekScopedLock lock(&wek::NativeClient::m_serverProxyMutex);
        // Large messages fill the socket's buffers until the sender's write blocks.
        const std::string big = R"({"type":2,"pad":")" + std::string(1 << 20, 'k') + R"("})";
        for (int i = 0; i < 16; ++i) host->sendControlMsg(big, "filler", false);
        const std::string key = R"({"type":2,"code":"KeyA"})";
        for (int i = 0; i < 4 * wek::WekEventThread::kMaxEvents && !refused; ++i)
            refused = !host->sendControlMsg(key, "keyEvent", false);
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(waitLine(": Server ctrl send queue full, message lost (type 2, 24 bytes), keyEvent"));
    EXPECT_FALSE(m_capture.channel().contains("KeyA"));
}

// --- Real sessions -------------------------------------------------------------------------------

class ScreenSessionsEndToEnd : public ServerProxyFixture {
protected:
    static void SetUpTestSuite() {
        ServerProxyFixture::SetUpTestSuite();
        ASSERT_TRUE(wek::StreamDecoder::registerAllDecoders());
    }
    void SetUp() override {
        ServerProxyFixture::SetUp();
        ASSERT_TRUE(wek::NativeClient::canvasEntries().empty());
        wek::NativeClientServerProxy::setSessionFactory(wek::defaultSessionFactory());
    }
    void TearDown() override {
        // The proxy goes first: its sessions' decoders draw on the canvases.
        wek::NativeClient::destroyInstance();
        wek::NativeDecoder::setDecoderFactory(nullptr);
        for (const auto& entry : wek::NativeClient::canvasEntries())
            wek::NativeClient::getCanvas(entry.first, false);
        EXPECT_TRUE(wek::NativeClient::canvasEntries().empty());
        m_canvases.clear();
        ServerProxyFixture::TearDown();
    }

    // A canvas that draws YUV420p, filed under the id (the main window's is -1).
    RecordingCanvas& addCanvas(int id) {
        m_canvases.emplace_back(new RecordingCanvas(id, {wek::YUV420p}));
        EXPECT_TRUE(wek::NativeClient::addCanvas(m_canvases.back().get()));
        return *m_canvases.back();
    }

    // Control frames the server received whose text contains every part.
    std::vector<std::string> serverFrames(const std::vector<std::string>& parts) {
        std::vector<std::string> found;
        for (const ServerEvent& e : m_server->events().of("frame")) {
            const std::string text = e.get("text");
            bool all = e.get("kind") == "control";
            for (const std::string& part : parts) all = all && text.find(part) != std::string::npos;
            if (all) found.push_back(text);
        }
        return found;
    }
    bool waitServerFrames(const std::vector<std::string>& parts, std::size_t count) {
        return eventually(kWaitMs, [&] { return serverFrames(parts).size() >= count; });
    }
    std::vector<ServerEvent> videoUpgrades() {
        std::vector<ServerEvent> found;
        for (const ServerEvent& e : m_server->events().of("upgrade"))
            if (e.get("kind") == "video") found.push_back(e);
        return found;
    }
    // Streams the clip from a fresh server over the video socket to a canvas that draws what the
    // OpenGL canvas draws natively; once the pictures are in, the server closes the client. The
    // MD5 of every picture the canvas got, in order; with `sizes`, each one's "<w>x<h>" too.
    std::vector<std::string> streamClip(const std::string& clip, std::vector<std::string>* sizes = nullptr) {
        m_capture.channel().clear();
        const std::size_t expected = referenceMd5(clip).size();
        m_canvases.clear();
        auto sizesMutex = std::make_shared<std::mutex>();
        m_canvases.emplace_back(new RecordingCanvas(
            wek::NativeClientServerProxy::kMainCanvasId, {wek::YUV420p, wek::YUV444p, wek::GBRP},
            [sizes, sizesMutex](const wek::VideoFrame& frame) {
                if (sizes) {
                    std::lock_guard<std::mutex> lock(*sizesMutex);
                    sizes->push_back(std::to_string(frame.width()) + "x" + std::to_string(frame.height()));
                }
                return framePlanesMd5(frame);
            }));
        RecordingCanvas& canvas = *m_canvases.back();
        EXPECT_TRUE(wek::NativeClient::addCanvas(&canvas));
        TestServerOptions options;
        options.fps = 0;
        options.clip = clip;
        startServer(options);
        handOver("page-id");
        // A reordering stream's last pictures come out only when its decoder stops.
        EXPECT_TRUE(eventually(
            kWaitMs, [&] { return canvas.m_rendered.load() >= static_cast<int>(expected) - kHeldBack; }))
            << canvas.m_rendered.load() << " of " << expected << " pictures";
        const std::string name = proxyName();
        EXPECT_FALSE(name.empty());
        EXPECT_TRUE(m_server->command("91"));
        EXPECT_TRUE(waitProxyGone(name));
        wek::NativeClient::getCanvas(wek::NativeClientServerProxy::kMainCanvasId, false);
        return canvas.pictures();
    }

    // The name of the only proxy created in this test.
    std::string proxyName() {
        const std::vector<std::string> names = proxyNames();
        return names.size() == 1 ? names[0] : std::string();
    }

    std::vector<std::unique_ptr<RecordingCanvas>> m_canvases;
};

// Set-up, a second set of stream parameters, every picture of the clip on the main window's
// canvas in order, and the end through a server error: the canvas is back under the main id.
TEST_F(ScreenSessionsEndToEnd, OneScreenStreamsTheClipAndEndsOnAServerError) {
    RecordingCanvas& canvas = addCanvas(wek::NativeClientServerProxy::kMainCanvasId);
    TestServerOptions options;
    options.fps = 0;
    TestServer& server = startServer(options);
    const std::vector<std::string> reference = referenceMd5(options.clip);
    ASSERT_FALSE(reference.empty());
    handOver("page-id");

    // One video socket, on the path of the client id the server gave, then the start request.
    ASSERT_TRUE(waitServerFrames({"\"type\":14"}, 1));
    EXPECT_EQ((std::vector<std::string>{R"({"session":0,"type":14})"}), serverFrames({"\"type\":14"}));
    const std::vector<ServerEvent> videos = videoUpgrades();
    ASSERT_EQ(1u, videos.size());
    EXPECT_NE(std::string::npos, videos[0].get("target").find("/ws/desktop/screen/srv-"));
    EXPECT_EQ("/0", videos[0].get("target").substr(videos[0].get("target").size() - 2));
    const std::string name = proxyName();
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(waitLine(name + ": Received initial session parameter"));

    // Every picture, in order and byte-exact.
    ASSERT_TRUE(
        eventually(kWaitMs, [&] { return canvas.m_rendered.load() >= static_cast<int>(reference.size()); }));
    EXPECT_EQ(reference, canvas.pictures());
    EXPECT_EQ(1, canvas.m_refreshes.load());

    // Further stream parameters open no second socket and ask for the stream again. They carry
    // the picture size and the stream spec: a key an update leaves out takes its default.
    const H264Clip& clip = server.clip();
    ASSERT_TRUE(server.command(R"({"type":102,"session":0,"SrvVSFr":25,"SrvVSWth":)" +
                               std::to_string(clip.width) + R"(,"SrvVSHgt":)" + std::to_string(clip.height) +
                               R"(,"VConf":")" + clip.vconf + R"("})"));
    ASSERT_TRUE(waitServerFrames({"\"type\":14"}, 2));
    EXPECT_TRUE(waitLine(name + ": Stream parameter do not require reset of decoder"));
    EXPECT_EQ(1u, videoUpgrades().size());

    // A server error for the only screen ends its session, then the connection with that reason.
    ASSERT_TRUE(server.command("109"));
    ASSERT_TRUE(waitProxyGone(name));
    EXPECT_TRUE(waitLine("NativeClient: Session " + name + " terminated, reason \"Server error\""));
    EXPECT_TRUE(eventually(kWaitMs, [&] { return server.liveSockets("video") == 0; }));
    EXPECT_EQ((std::map<int, bool>{{wek::NativeClientServerProxy::kMainCanvasId, true}}),
              wek::NativeClient::canvasEntries());
    EXPECT_FALSE(canvas.m_renderingActive.load());
    // No session, receive, decoder or conversion thread stays behind.
    EXPECT_EQ((std::vector<std::string>{"NativeClient"}), wek::WekThread::activeThreadNames());
}

// Every committed clip from the server's socket to the canvas: all pictures in order and
// byte-exact, the B-frame clip's in display order with its last, held-back ones too.
TEST_F(ScreenSessionsEndToEnd, EveryClipArrivesWholeThroughTheSocket) {
    for (const char* clip : {"baseline-1280x720", "main-1280x720", "high-1280x720", "baseline-1920x1080",
                             "main-1920x1080", "high-1920x1080", "high-1366x768", "bframes-320x240"}) {
        SCOPED_TRACE(clip);
        const std::vector<std::string> reference = referenceMd5(clip);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(reference, streamClip(clip));
        if (HasFatalFailure()) return;
    }
}

// High 4:4:4 and lossless RGB streams reach a canvas that draws their formats (YUV444p and
// planar GBR, as the OpenGL canvas does) whole and byte-exact. Only FFmpeg's decoder reads these
// profiles; OpenH264 refuses them.
TEST_F(ScreenSessionsEndToEnd, FullChromaClipsArriveWholeThroughTheSocket) {
    if (!wek::StreamDecoderLibAVH264::testAvailability())
        GTEST_SKIP() << "FFmpeg's H.264 decoder cannot be loaded; no other decoder reads High 4:4:4";
    for (const char* clip : {"high444-640x360", "lossless-rgb-320x240"}) {
        SCOPED_TRACE(clip);
        const std::vector<std::string> reference = referenceMd5(clip);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(reference, streamClip(clip));
        if (HasFatalFailure()) return;
        EXPECT_TRUE(waitLine("Using decoder LibAVH264"));
    }
}

// A stream whose picture size changes midway: the server announces the new size with stream
// parameters, the session restarts its decoder, which takes the same canvas back from the
// registry, and asks for the stream again; every picture of both sizes arrives, in order.
TEST_F(ScreenSessionsEndToEnd, SizeChangeRestartsTheDecoderAndLosesNoPicture) {
    const std::vector<std::string> reference = referenceMd5("size-change");
    ASSERT_FALSE(reference.empty());
    const H264Clip clip = loadClip("size-change", kDataDir);
    ASSERT_EQ(1u, clip.sizeChanges.size());
    std::vector<std::string> sizes;
    EXPECT_EQ(reference, streamClip("size-change", &sizes));
    std::vector<std::string> expected(clip.sizeChanges[0].firstUnit, "320x240");
    expected.resize(reference.size(), "640x360");
    EXPECT_EQ(expected, sizes);
    // The stream was asked for twice, on the one video socket.
    EXPECT_EQ(2u, serverFrames({"\"type\":14"}).size());
    EXPECT_EQ(1u, videoUpgrades().size());
    EXPECT_EQ(1u, linesWith(": Stream size changed 320x240 ->  640x360").size());
    EXPECT_EQ(1u, linesWith(": Adding canvas to cache, id: ").size());
}

// A decoder that keeps failing makes the server receive one resynchronisation request per 17
// failures in a row.
TEST_F(ScreenSessionsEndToEnd, RunOfDecodeFailuresAsksTheServerToResync) {
    constexpr int kFailures = wek::NativeDecoder::kOutOfSyncFailures;
    wek::NativeDecoder::setDecoderFactory([](wek::WekCanvas*, wek::WekVideoStreamSpec, unsigned, unsigned) {
        return new ScriptedStreamDecoder(
            std::vector<wek::StreamDecoder::DecodeResult>(kFailures, wek::StreamDecoder::DECODE_FAILED));
    });
    RecordingCanvas& canvas = addCanvas(wek::NativeClientServerProxy::kMainCanvasId);
    TestServerOptions options;
    options.fps = 0;
    TestServer& server = startServer(options);
    const int units = static_cast<int>(server.clip().accessUnits.size());
    ASSERT_GT(units, kFailures);
    handOver("page-id");
    ASSERT_TRUE(eventually(kWaitMs, [&] { return canvas.m_rendered.load() == units - kFailures; }));
    ASSERT_TRUE(waitServerFrames({"\"type\":30"}, 1));
    EXPECT_EQ((std::vector<std::string>{R"({"session":0,"type":30})"}), serverFrames({"\"type\":30"}));
}

// Two screens: closing the second screen's window ends only its session, whose window is
// disposed of; the first screen's statistics requests are still answered.
TEST_F(ScreenSessionsEndToEnd, ClosedSecondScreenEndsOnlyItsSession) {
    addCanvas(wek::NativeClientServerProxy::kMainCanvasId);
    RecordingCanvas& first = addCanvas(0);
    RecordingCanvas& second = addCanvas(1);
    TestServerOptions options;
    options.screens = 2;
    TestServer& server = startServer(options);
    handOver("page-id");
    ASSERT_TRUE(
        eventually(kWaitMs, [&] { return first.m_rendered.load() > 0 && second.m_rendered.load() > 0; }));
    const std::string name = proxyName();
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(waitLine(name + ", display 1: Received initial session parameter"));
    // The main window's canvas made room for the screens.
    EXPECT_EQ(1u, wek::NativeClient::canvasEntries().count(wek::NativeClientServerProxy::kParkedCanvasId));

    ASSERT_TRUE(wek::NativeClient::setScreenClosed(1));
    ASSERT_TRUE(waitLine(name + ": Session 1 cleaned"));
    EXPECT_EQ(1, second.m_deleteCalls.load());
    EXPECT_EQ(0, first.m_deleteCalls.load());
    EXPECT_EQ(1, static_cast<int>(linesWith(name + ": Session 1 disconnected from server").size()));
    // The proxy and screen 0 go on: a later statistics request is still answered.
    const std::size_t replies = serverFrames({"\"type\":16", "\"session\":0"}).size();
    EXPECT_TRUE(waitServerFrames({"\"type\":16", "\"session\":0"}, replies + 1));
    const std::vector<std::string> threads = wek::WekThread::activeThreadNames();
    EXPECT_EQ(1, std::count(threads.begin(), threads.end(), name));
    EXPECT_EQ(0, std::count(threads.begin(), threads.end(), name + ", display 1"));
    EXPECT_EQ(1, std::count(threads.begin(), threads.end(), name + ", display 0"));
    EXPECT_FALSE(m_capture.channel().contains(name + ": Terminating"));

    ASSERT_TRUE(server.command("CLOSE"));
    ASSERT_TRUE(waitProxyGone(name));
    EXPECT_EQ(1, first.m_deleteCalls.load());
}

// A screen session's stream change request (88) and set-up message (12) as the server receives
// and understands them: the screen, and only the wishes given.
TEST_F(ScreenSessionsEndToEnd, ChangeRequestAndSetUpReachTheServer) {
    auto made = std::make_shared<std::atomic<wek::NativeClientSession*>>(nullptr);
    wek::NativeClientServerProxy::setSessionFactory(
        [made](wek::NativeClientSessionHost* host, int screen) -> wek::NativeClientSessionInterface* {
            auto* session = new wek::NativeClientSession(host, screen);
            made->store(session);
            return session;
        });
    addCanvas(wek::NativeClientServerProxy::kMainCanvasId);
    TestServerOptions options;
    options.fps = 0;
    TestServer& server = startServer(options);
    handOver("page-id");
    ASSERT_TRUE(waitServerFrames({"\"type\":14"}, 1));
    wek::NativeClientSession* session = made->load();
    ASSERT_NE(nullptr, session);
    {
        // The native client's proxy mutex keeps the proxy, and so its sessions, alive.
        wek::WekScopedLock lock(&wek::NativeClient::m_serverProxyMutex);
        EXPECT_TRUE(session->sendEncodingChangeRequest(25, 4000, 18, "6,6,8"));
        EXPECT_TRUE(session->sendEncodingChangeRequest(0, 0, -1, ""));
        EXPECT_TRUE(session->sendSetup());
    }
    ASSERT_TRUE(waitServerFrames({"\"type\":12"}, 1));
    std::vector<ServerEvent> changes;
    std::vector<ServerEvent> setups;
    for (const ServerEvent& e : server.events().of("frame")) {
        if (e.getInt("type") == 88) changes.push_back(e);
        if (e.getInt("type") == 12) setups.push_back(e);
    }
    ASSERT_EQ(2u, changes.size());
    struct Expected {
        const char* frameRate;
        const char* bitRate;
        const char* quality;
        const char* streamSpec;
    };
    const Expected expected[] = {{"25", "4000", "18", "6,6,8"}, {"", "", "", ""}};
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0, changes[i].getInt("screen"));
        EXPECT_EQ(expected[i].frameRate, changes[i].get("frameRate"));
        EXPECT_EQ(expected[i].bitRate, changes[i].get("bitRate"));
        EXPECT_EQ(expected[i].quality, changes[i].get("quality"));
        EXPECT_EQ(expected[i].streamSpec, changes[i].get("streamSpec"));
    }
    ASSERT_EQ(1u, setups.size());
    EXPECT_EQ(0, setups[0].getInt("screen"));
    EXPECT_EQ(R"({"session":0,"type":12})", setups[0].get("text"));
    const std::string name = proxyName();
    EXPECT_TRUE(waitLine(name + ": Sending setup message done"));

    ASSERT_TRUE(server.command("CLOSE"));
    ASSERT_TRUE(waitProxyGone(name));
}

}  // namespace
}  // namespace wektest
