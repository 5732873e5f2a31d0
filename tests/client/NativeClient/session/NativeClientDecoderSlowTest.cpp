// The decoder thread's start when the screen's canvas never comes: it gives up after the
// registry's wait (10 s) and tells the server proxy.

#include <gtest/gtest.h>

#include "CanvasRegistryFixture.h"
#include "DecoderTestSupport.h"
#include "NativeClientDecoder.h"

namespace {

class NativeClientDecoderSlowTest : public wektest::CanvasRegistryFixture {};

TEST_F(NativeClientDecoderSlowTest, NoCanvasWithinTheWaitFailsTheStart) {
    wektest::FakeDecoderOwner owner(0);
    wek::NativeDecoder decoder(&owner, wek::WekVideoStreamSpec(), 640, 480);
    // Returns once the wait ran out.
    decoder.startThread(-1);
    EXPECT_TRUE(
        m_capture.channel().contains(decoder.getName() + ": Can't retrieve canvas for session \"0\""));
    EXPECT_TRUE(m_capture.channel().contains(decoder.getName() + ": Init of decoder failed"));
    EXPECT_EQ(std::vector<std::string>{"Decoder init failed"}, owner.errorTexts());
    EXPECT_EQ(nullptr, decoder.getCanvas());
}

}  // namespace
