// The decoder thread's start when the screen's canvas does not come within the registry's whole
// wait (10 s): the start returns after it without failing, and the canvas that comes afterwards
// is drawn.

#include <gtest/gtest.h>

#include "CanvasRegistryFixture.h"
#include "DecoderTestSupport.h"
#include "NativeClientDecoder.h"
#include "NativeClientVideoFrameEvent.h"
#include "ThreadTestSupport.h"

namespace {

constexpr int kWaitMs = 20000;

class NativeClientDecoderSlowTest : public wektest::CanvasRegistryFixture {
protected:
    void TearDown() override {
        wek::NativeDecoder::setDecoderFactory(nullptr);
        CanvasRegistryFixture::TearDown();
    }
};

TEST_F(NativeClientDecoderSlowTest, ACanvasThatComesAfterTheWholeWaitIsDrawn) {
    wek::NativeDecoder::setDecoderFactory([](wek::WekCanvas*, wek::WekVideoStreamSpec, unsigned, unsigned) {
        return new wektest::ScriptedStreamDecoder({});
    });
    wektest::FakeDecoderOwner owner(0);
    wektest::RecordingCanvas canvas(0, {wek::YUV420p});
    {
        wek::NativeDecoder decoder(&owner, wek::WekVideoStreamSpec(), 16, 16);
        // Returns once the wait ran out.
        decoder.startThread(-1);
        EXPECT_TRUE(m_capture.channel().contains("NativeClient: Timed out during retrieval of canvas 0"));
        EXPECT_TRUE(
            m_capture.channel().contains(decoder.getName() + ": Can't retrieve canvas for session \"0\""));
        EXPECT_TRUE(owner.errorTexts().empty());

        ASSERT_TRUE(wek::NativeClient::addCanvas(&canvas));
        EXPECT_TRUE(wektest::eventually(kWaitMs, [&] {
            decoder.addEvent(new wek::NativeClientVideoFrameEvent(new char[1]{1}, 1));
            return canvas.m_rendered.load() > 0;
        }));
        decoder.WekEventThread::stopThread();
        EXPECT_EQ(&canvas, decoder.getCanvas());
    }
    EXPECT_TRUE(owner.errorTexts().empty());
}

}  // namespace
