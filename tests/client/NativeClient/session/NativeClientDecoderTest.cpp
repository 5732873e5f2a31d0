// Tests of the decoder thread with a stand-in session, a recording canvas and a scripted stream
// decoder: start and its failures, failure counting, refreshes, thread names, the periodic
// statistics line and where pictures are converted.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CanvasRegistryFixture.h"
#include "ClientConfigKeys.h"
#include "DecoderTestSupport.h"
#include "NativeClient.h"
#include "NativeClientDecoder.h"
#include "NativeClientScreenClosedEvent.h"
#include "NativeClientVideoFrameEvent.h"
#include "ThreadTestSupport.h"
#include "WekThread.h"

using wek::NativeDecoder;
using wek::StreamDecoder;
using wektest::eventually;
using wektest::FakeDecoderOwner;
using wektest::RecordingCanvas;
using wektest::ScriptedStreamDecoder;

namespace {

constexpr int kWaitMs = 20000;
// The registry's wait for a canvas in tests where the canvas comes after it.
constexpr long kShortCanvasWaitMs = 50;
using Script = std::vector<StreamDecoder::DecodeResult>;
const auto F = StreamDecoder::DECODE_FAILED;
const auto P = StreamDecoder::DECODE_PICTURE;
const auto N = StreamDecoder::DECODE_NO_NEW_PICTURE;

std::vector<std::string> activeThreadNames() {
    return wek::WekThread::activeThreadNames();
}

bool hasThread(const std::string& name) {
    const auto names = activeThreadNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

class NativeClientDecoderTest : public wektest::CanvasRegistryFixture {
protected:
    void SetUp() override {
        CanvasRegistryFixture::SetUp();
        m_savedParallel = wek::s_parallelDecoding.get();
    }
    void TearDown() override {
        m_decoder.reset();
        NativeDecoder::setDecoderFactory(nullptr);
        wek::s_parallelDecoding.set(m_savedParallel);
        delete m_canvas;
        CanvasRegistryFixture::TearDown();
    }

    // Files a canvas for screen 0, installs a scripted stream decoder and starts a decoder thread.
    void start(Script script, std::set<wek::WekColorFormat> formats = {wek::YUV420p}) {
        m_canvas = new RecordingCanvas(0, formats);
        ASSERT_TRUE(wek::NativeClient::addCanvas(m_canvas));
        NativeDecoder::setDecoderFactory([script](wek::WekCanvas*, wek::WekVideoStreamSpec, unsigned,
                                                  unsigned) { return new ScriptedStreamDecoder(script); });
        m_decoder = std::make_unique<NativeDecoder>(&m_owner, wek::WekVideoStreamSpec(), 16, 16);
        ASSERT_TRUE(m_decoder->startThread(-1));
        ASSERT_EQ(m_canvas, m_decoder->getCanvas());
    }

    // Posts `count` one-byte units and waits until the thread has taken them all.
    void feed(int count) {
        const int target = m_owner.getDecoderStats().getFrameNumber() + count;
        for (int i = 0; i < count; ++i) {
            char* data = new char[1]{static_cast<char>(i)};
            while (m_decoder->queueLength() > 500)
                ASSERT_TRUE(eventually(kWaitMs, [&] { return m_decoder->queueLength() <= 500; }));
            ASSERT_TRUE(m_decoder->addEvent(new wek::NativeClientVideoFrameEvent(data, 1)));
        }
        ASSERT_TRUE(
            eventually(kWaitMs, [&] { return m_owner.getDecoderStats().getFrameNumber() == target; }));
    }

    int outOfSyncEvents() const {
        const auto types = m_owner.eventTypes();
        return static_cast<int>(std::count(types.begin(), types.end(), wek::NC_EVENT_DECODER_OUT_OF_SYNC));
    }

    bool m_savedParallel = true;
    FakeDecoderOwner m_owner;
    RecordingCanvas* m_canvas = nullptr;  // not deleted by the decoder; the test takes it back
    std::unique_ptr<NativeDecoder> m_decoder;
};

TEST_F(NativeClientDecoderTest, RunsOfFailuresAskForResync) {
    struct Case {
        const char* what;
        Script script;
        int events;
    };
    const Script ten(10, F);
    Script tenThenOkThen16 = ten;
    tenThenOkThen16.push_back(P);
    tenThenOkThen16.insert(tenThenOkThen16.end(), 16, F);
    Script tenThenOkThen17 = tenThenOkThen16;
    tenThenOkThen17.push_back(F);
    Script noPictureKeepsCount(16, F);
    noPictureKeepsCount.push_back(N);
    noPictureKeepsCount.insert(noPictureKeepsCount.end(), 16, F);
    const Case cases[] = {
        {"16 failures", Script(16, F), 0},
        {"17 failures", Script(17, F), 1},
        {"33 failures", Script(33, F), 1},
        {"34 failures", Script(34, F), 2},
        {"a success after 10 resets the count", tenThenOkThen16, 0},
        {"17 after the reset", tenThenOkThen17, 1},
        {"a unit without picture is no failure", noPictureKeepsCount, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDecoderOwner owner;
        auto* canvas = new RecordingCanvas(0, {wek::YUV420p});
        ASSERT_TRUE(wek::NativeClient::addCanvas(canvas));
        const Script script = c.script;
        NativeDecoder::setDecoderFactory([script](wek::WekCanvas*, wek::WekVideoStreamSpec, unsigned,
                                                  unsigned) { return new ScriptedStreamDecoder(script); });
        {
            NativeDecoder decoder(&owner, wek::WekVideoStreamSpec(), 16, 16);
            ASSERT_TRUE(decoder.startThread(-1));
            for (std::size_t i = 0; i < script.size(); ++i)
                ASSERT_TRUE(decoder.addEvent(new wek::NativeClientVideoFrameEvent(new char[1]{1}, 1)));
            ASSERT_TRUE(eventually(kWaitMs, [&] {
                return owner.getDecoderStats().getFrameNumber() == static_cast<int>(script.size());
            }));
        }
        const auto types = owner.eventTypes();
        EXPECT_EQ(c.events, static_cast<int>(types.size()));
        for (int type : types) EXPECT_EQ(wek::NC_EVENT_DECODER_OUT_OF_SYNC, type);
        delete canvas;
    }
}

TEST_F(NativeClientDecoderTest, PicturesReachTheCanvasInOrderAndTheScreenIsRefreshedOnce) {
    start({P, N, F, P});
    EXPECT_TRUE(m_canvas->m_renderingActive);
    feed(6);
    // Units 0, 3, 4 and 5 gave pictures.
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_canvas->m_rendered.load() == 4; }));
    EXPECT_EQ(1, m_canvas->m_refreshes.load());
    EXPECT_EQ(0, outOfSyncEvents());
    m_decoder->WekEventThread::stopThread();
    EXPECT_FALSE(m_canvas->m_renderingActive);
}

TEST_F(NativeClientDecoderTest, NoRefreshWhenTheFirstDecodeFails) {
    start({F, P, P});
    feed(3);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_canvas->m_rendered.load() == 2; }));
    EXPECT_EQ(0, m_canvas->m_refreshes.load());
}

TEST_F(NativeClientDecoderTest, ThreadsAreNumberedAcrossTheProcess) {
    start({});
    const std::string first = m_decoder->getName();
    ASSERT_EQ(0u, first.rfind("Decoder_", 0));
    const int number = std::stoi(first.substr(8));
    EXPECT_GE(number, 1);
    FakeDecoderOwner other(1);
    NativeDecoder second(&other, wek::WekVideoStreamSpec(), 16, 16);
    EXPECT_EQ("Decoder_" + std::to_string(number + 1), second.getName());
}

// With parallel decoding, a canvas that cannot draw the decoder's output gets its pictures from
// "RecodeThread"; one that can draws them straight from the decoder thread.
TEST_F(NativeClientDecoderTest, ConversionThreadOnlyWhenTheCanvasNeedsIt) {
    struct Case {
        bool parallel;
        std::set<wek::WekColorFormat> formats;
        bool recodeThread;
    };
    const Case cases[] = {
        {true, {wek::YUV420p}, false},
        {true, {wek::RGB24}, true},
        {false, {wek::RGB24}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parallel ? "parallel" : "inline") + (c.recodeThread ? ", converted" : ""));
        wek::s_parallelDecoding.set(c.parallel);
        start({}, c.formats);
        EXPECT_EQ(c.recodeThread, hasThread("RecodeThread"));
        feed(3);
        ASSERT_TRUE(eventually(kWaitMs, [&] { return m_canvas->m_rendered.load() == 3; }));
        EXPECT_EQ(1, m_canvas->m_refreshes.load());
        for (const std::string& md5 : m_canvas->pictures()) EXPECT_EQ(32u, md5.size());
        m_decoder.reset();
        EXPECT_FALSE(hasThread("RecodeThread"));
        delete m_canvas;
        m_canvas = nullptr;
    }
}

TEST_F(NativeClientDecoderTest, NoSuitableDecoderFailsTheStart) {
    m_canvas = new RecordingCanvas(0, {wek::YUV420p});
    ASSERT_TRUE(wek::NativeClient::addCanvas(m_canvas));
    NativeDecoder::setDecoderFactory([](wek::WekCanvas*, wek::WekVideoStreamSpec, unsigned,
                                        unsigned) -> StreamDecoder* { return nullptr; });
    m_decoder = std::make_unique<NativeDecoder>(&m_owner, wek::WekVideoStreamSpec(), 16, 16);
    m_decoder->startThread(-1);
    EXPECT_EQ(std::vector<std::string>{"Decoder init failed"}, m_owner.errorTexts());
    EXPECT_TRUE(m_capture.channel().contains(": Can't load suitable decoder for stream type \""));
    EXPECT_TRUE(m_capture.channel().contains(m_decoder->getName() + ": Init of decoder failed"));
    ASSERT_TRUE(eventually(kWaitMs, [&] { return (m_decoder->getState() & wek::THREAD_MASK_RUNNING) == 0; }));
    EXPECT_FALSE(m_canvas->m_renderingActive);
    // The canvas stays with the thread for its session to take back.
    EXPECT_EQ(m_canvas, m_decoder->getCanvas());
}

// A canvas that comes after the start's wait (a screen window whose page loaded slowly) is still
// drawn: the start does not fail, the units that come before the canvas are taken and dropped,
// and with the canvas the thread sets up its stream decoder, asks the server for a fresh picture
// and draws.
TEST_F(NativeClientDecoderTest, ACanvasThatComesAfterTheWaitIsDrawn) {
    NativeDecoder::setDecoderFactory([](wek::WekCanvas*, wek::WekVideoStreamSpec, unsigned, unsigned) {
        return new ScriptedStreamDecoder({});
    });
    const long savedWait = wek::NativeClient::setCanvasWaitMs(kShortCanvasWaitMs);
    m_decoder = std::make_unique<NativeDecoder>(&m_owner, wek::WekVideoStreamSpec(), 16, 16);
    // Returns once the wait ran out.
    const bool started = m_decoder->startThread(-1);
    wek::NativeClient::setCanvasWaitMs(savedWait);
    ASSERT_TRUE(started);
    EXPECT_TRUE(m_capture.channel().contains("NativeClient: Timed out during retrieval of canvas 0"));
    EXPECT_TRUE(
        m_capture.channel().contains(m_decoder->getName() + ": Can't retrieve canvas for session \"0\""));
    EXPECT_TRUE(m_owner.errorTexts().empty());
    EXPECT_TRUE(m_decoder->getState() & wek::THREAD_MASK_RUNNING);
    // Without a canvas the units are taken, none drawn.
    feed(50);

    m_canvas = new RecordingCanvas(0, {wek::YUV420p});
    ASSERT_TRUE(wek::NativeClient::addCanvas(m_canvas));
    ASSERT_TRUE(eventually(kWaitMs, [&] {
        feed(1);
        return m_canvas->m_rendered.load() > 0;
    }));
    EXPECT_TRUE(m_canvas->m_renderingActive);
    EXPECT_EQ(1, m_canvas->m_refreshes.load());
    EXPECT_TRUE(m_capture.channel().contains(m_decoder->getName() + ": Canvas 0 came after the wait"));
    EXPECT_EQ(1, outOfSyncEvents());
    EXPECT_TRUE(m_owner.errorTexts().empty());
    EXPECT_FALSE(hasEntry(0));
    // The canvas stays with the thread for its session to take back.
    m_decoder->WekEventThread::stopThread();
    EXPECT_FALSE(m_canvas->m_renderingActive);
    EXPECT_EQ(m_canvas, m_decoder->getCanvas());
}

// A canvas that never comes: the thread looks for it for a while after the wait (here the
// registry's short wait, kLateCanvasWaits times), then fails its start as it would have at the
// end of the wait. The waiting entry stays for a later getter.
TEST_F(NativeClientDecoderTest, ACanvasThatNeverComesFailsTheStartAfterTheLateLooks) {
    NativeDecoder::setDecoderFactory([](wek::WekCanvas*, wek::WekVideoStreamSpec, unsigned, unsigned) {
        return new ScriptedStreamDecoder({});
    });
    const long savedWait = wek::NativeClient::setCanvasWaitMs(kShortCanvasWaitMs);
    m_decoder = std::make_unique<NativeDecoder>(&m_owner, wek::WekVideoStreamSpec(), 16, 16);
    const bool started = m_decoder->startThread(-1);
    EXPECT_TRUE(m_owner.errorTexts().empty());
    const bool gaveUp = eventually(kWaitMs, [&] {
        m_decoder->addEvent(new wek::NativeClientVideoFrameEvent(new char[1]{1}, 1));
        return !m_owner.errorTexts().empty();
    });
    wek::NativeClient::setCanvasWaitMs(savedWait);
    ASSERT_TRUE(started);
    ASSERT_TRUE(gaveUp);
    EXPECT_EQ(std::vector<std::string>{"Decoder init failed"}, m_owner.errorTexts());
    EXPECT_TRUE(m_capture.channel().contains(m_decoder->getName() +
                                             ": No canvas for screen 0 came after the wait either"));
    EXPECT_TRUE(m_capture.channel().contains(m_decoder->getName() + ": Init of decoder failed"));
    EXPECT_EQ(0, outOfSyncEvents());
    ASSERT_TRUE(eventually(kWaitMs, [&] { return (m_decoder->getState() & wek::THREAD_MASK_RUNNING) == 0; }));
    m_decoder->WekEventThread::stopThread();
    EXPECT_EQ(nullptr, m_decoder->getCanvas());
    EXPECT_TRUE(waitingFor(0));
}

TEST_F(NativeClientDecoderTest, UnexpectedEventsAreLoggedAndReleased) {
    start({});
    ASSERT_TRUE(m_decoder->addEvent(new wek::NativeClientScreenClosedEvent(0)));
    feed(1);
    EXPECT_TRUE(m_capture.channel().contains("Received unhandled event in "));
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_canvas->m_rendered.load() == 1; }));
}

// Every 2500th unit writes the statistics line at debug level; a failed unit counts too.
TEST_F(NativeClientDecoderTest, StatisticsLineEvery2500Units) {
    Script script(2499, P);
    script.push_back(F);
    start(script);
    feed(2499);
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_canvas->m_rendered.load() == 2499; }));
    EXPECT_FALSE(m_capture.channel().contains("Decoded frame no"));
    feed(1);
    const std::string line = m_decoder->getName() + ": Decoded frame no 2500, avg decode time ";
    ASSERT_TRUE(eventually(kWaitMs, [&] { return m_capture.channel().contains(line); }));
    EXPECT_TRUE(m_capture.channel().contains("ms , queue len "));

    m_capture.logger().setLevel("information");
    m_capture.channel().clear();
    feed(2500);
    m_decoder->WekEventThread::stopThread();
    EXPECT_FALSE(m_capture.channel().contains("Decoded frame no"));
}

}  // namespace
