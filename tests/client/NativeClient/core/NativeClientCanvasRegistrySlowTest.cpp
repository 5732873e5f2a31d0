// The canvas registry's full wait for a canvas that never comes (ten seconds).

#include <gtest/gtest.h>

#include "CanvasRegistryFixture.h"

using namespace wek;
using wektest::FakeCanvas;

namespace {

class CanvasRegistrySlowTest : public wektest::CanvasRegistryFixture {};

TEST_F(CanvasRegistrySlowTest, AGetterGivesUpAfterTheWaitAndALaterAddIsKept) {
    WekCanvas* got = reinterpret_cast<WekCanvas*>(1);
    const long long took = wektest::runWithin(60000, [&] { got = NativeClient::getCanvas(0, true); });
    EXPECT_EQ(got, nullptr);
    // It waited the whole time (a lower bound; a loaded machine only makes it longer).
    EXPECT_GE(took, NativeClient::kCanvasWaitMs - 500);
    EXPECT_TRUE(m_capture.channel().contains("NativeClient: Timed out during retrieval of canvas 0"));
    // The waiting entry stays: a later canvas fills it, and the next get takes it at once.
    EXPECT_TRUE(hasEntry(0));
    FakeCanvas canvas(0);
    EXPECT_TRUE(NativeClient::addCanvas(&canvas));
    wektest::runWithin(NativeClient::kCanvasWaitMs / 2, [&] { got = NativeClient::getCanvas(0, false); });
    EXPECT_EQ(got, &canvas);
    EXPECT_FALSE(hasEntry(0));
}

}  // namespace
