// Tests of the native client's canvas registry with canvases added on other threads.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "CanvasRegistryFixture.h"

using namespace wek;
using wektest::FakeCanvas;
using wektest::kRegistryWaitMs;

namespace {

class CanvasRegistryTest : public wektest::CanvasRegistryFixture {};

// The registry's wait where a getter is to give up soon, and one that never ends within a test.
constexpr long kShortWaitMs = 50;
constexpr long kNeverMs = 600000;

// Waits for a getter's result, never beyond the bound.
WekCanvas* resultOf(std::future<WekCanvas*>& getter) {
    if (getter.wait_for(std::chrono::milliseconds(kRegistryWaitMs * 3)) != std::future_status::ready) {
        ADD_FAILURE() << "getter did not return";
        return nullptr;
    }
    return getter.get();
}

TEST_F(CanvasRegistryTest, AGetWithoutCreateForAMissingIdReturnsNullAtOnce) {
    wektest::runWithin(kRegistryWaitMs, [] { EXPECT_EQ(NativeClient::getCanvas(5, false), nullptr); });
    EXPECT_FALSE(hasEntry(5));
}

TEST_F(CanvasRegistryTest, AWaitingGetterTakesTheCanvasAddedOnAnotherThread) {
    auto getter = startGetter(0);
    auto* canvas = new FakeCanvas(0);
    std::thread adder([canvas] { EXPECT_TRUE(NativeClient::addCanvas(canvas)); });
    EXPECT_EQ(resultOf(getter), canvas);
    adder.join();
    EXPECT_FALSE(hasEntry(0));
    // Handed back, it is filed again.
    EXPECT_TRUE(NativeClient::addCanvas(canvas));
    EXPECT_EQ(NativeClient::getCanvas(0, false), canvas);
    delete canvas;
}

TEST_F(CanvasRegistryTest, AnAddedCanvasIsTakenOnceAndThenMissing) {
    FakeCanvas canvas(-1);
    ASSERT_TRUE(NativeClient::addCanvas(&canvas));
    EXPECT_EQ(NativeClient::getCanvas(-1, false), &canvas);
    EXPECT_EQ(NativeClient::getCanvas(-1, false), nullptr);
}

TEST_F(CanvasRegistryTest, RefusedAddsLeaveTheRegistryAsItWas) {
    auto* canvas = new FakeCanvas(3);
    FakeCanvas other(3);
    ASSERT_TRUE(NativeClient::addCanvas(canvas));
    EXPECT_FALSE(NativeClient::addCanvas(canvas));
    EXPECT_TRUE(m_capture.channel().contains("NativeClient: Trying to add canvas 3 twice"));
    EXPECT_FALSE(NativeClient::addCanvas(&other));
    EXPECT_TRUE(m_capture.channel().contains("NativeClient: Add canvas 3 with existing id"));
    EXPECT_FALSE(NativeClient::addCanvas(nullptr));
    EXPECT_TRUE(m_capture.channel().contains("NativeClient: Canvas is NULL"));
    EXPECT_EQ(NativeClient::getCanvas(3, false), canvas);
    delete canvas;
}

TEST_F(CanvasRegistryTest, RelabellingTheMainCanvasFillsAWaitingScreen) {
    auto* main = new FakeCanvas(-1);
    ASSERT_TRUE(NativeClient::addCanvas(main));
    auto getter = startGetter(0);
    EXPECT_TRUE(NativeClient::relabelCanvas(-1, 0));
    EXPECT_EQ(resultOf(getter), main);
    EXPECT_EQ(main->m_screenIdx, 0);
    EXPECT_FALSE(hasEntry(-1));
    EXPECT_FALSE(hasEntry(0));
    delete main;
}

TEST_F(CanvasRegistryTest, RelabelNeedsAFiledCanvasAndAFreeTarget) {
    // Nothing under -1: the dispatcher's fallback then tries -42.
    EXPECT_FALSE(NativeClient::relabelCanvas(-1, 0));
    auto* parked = new FakeCanvas(-42);
    ASSERT_TRUE(NativeClient::addCanvas(parked));
    EXPECT_TRUE(NativeClient::relabelCanvas(-42, 0));
    EXPECT_EQ(parked->m_screenIdx, 0);

    // A target that holds another canvas refuses: the relabelled canvas is then in no entry.
    FakeCanvas screen1(1);
    ASSERT_TRUE(NativeClient::addCanvas(&screen1));
    EXPECT_FALSE(NativeClient::relabelCanvas(0, 1));
    EXPECT_FALSE(hasEntry(0));
    EXPECT_EQ(NativeClient::getCanvas(1, false), &screen1);
    delete parked;
}

// A getter whose wait ran out leaves its entry behind: a canvas that comes later is taken from it
// at once, and a look before the canvas came neither waits nor changes anything. Filed canvases
// are taken alike, once.
TEST_F(CanvasRegistryTest, ACanvasThatCameAfterTheWaitIsTakenWithoutWaiting) {
    const long savedWait = NativeClient::setCanvasWaitMs(kShortWaitMs);
    EXPECT_EQ(NativeClient::getCanvas(0, true), nullptr);
    EXPECT_TRUE(m_capture.channel().contains("NativeClient: Timed out during retrieval of canvas 0"));
    EXPECT_TRUE(waitingFor(0));
    // A look that waited would not come back within the bound.
    NativeClient::setCanvasWaitMs(kNeverMs);
    wektest::runWithin(kRegistryWaitMs, [] {
        EXPECT_EQ(NativeClient::takeCanvas(0), nullptr);
        EXPECT_EQ(NativeClient::takeCanvas(1), nullptr);
    });
    NativeClient::setCanvasWaitMs(savedWait);
    EXPECT_TRUE(waitingFor(0));
    EXPECT_FALSE(hasEntry(1));

    FakeCanvas canvas(0);
    ASSERT_TRUE(NativeClient::addCanvas(&canvas));
    EXPECT_EQ(NativeClient::takeCanvas(0), &canvas);
    EXPECT_FALSE(hasEntry(0));
    FakeCanvas main(-1);
    ASSERT_TRUE(NativeClient::addCanvas(&main));
    EXPECT_EQ(NativeClient::takeCanvas(-1), &main);
    EXPECT_EQ(NativeClient::takeCanvas(-1), nullptr);
    EXPECT_FALSE(hasEntry(-1));
}

TEST_F(CanvasRegistryTest, RemovingDeletesTheCanvasOrWakesItsGetterWithNull) {
    const int deletedBefore = FakeCanvas::s_deleted;
    ASSERT_TRUE(NativeClient::addCanvas(new FakeCanvas(7)));
    EXPECT_TRUE(NativeClient::removeCanvas(7));
    EXPECT_EQ(FakeCanvas::s_deleted, deletedBefore + 1);
    EXPECT_FALSE(NativeClient::removeCanvas(7));

    auto getter = startGetter(8);
    EXPECT_TRUE(NativeClient::removeCanvas(8));
    EXPECT_EQ(resultOf(getter), nullptr);
    EXPECT_FALSE(hasEntry(8));
}

}  // namespace
