// CanvasRegistryFixture.h
//
// The canvas registry is process-wide: each test starts with it empty and leaves it empty,
// deleting the canvases it still holds. Getters run on threads of their own, as decoders do.

#ifndef VELMORA_TEST_CANVASREGISTRYFIXTURE_H
#define VELMORA_TEST_CANVASREGISTRYFIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "CapturingChannel.h"
#include "FakeCanvas.h"
#include "NativeClient.h"
#include "ThreadTestSupport.h"

namespace wektest {

// Generous bound for "happens at all" (shorter than the registry's wait where that matters).
constexpr int kRegistryWaitMs = 5000;

class CanvasRegistryFixture : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(wek::NativeClient::canvasEntries().empty()); }

    void TearDown() override {
        for (const auto& entry : wek::NativeClient::canvasEntries())
            wek::NativeClient::removeCanvas(entry.first);
        // Entries a timed-out getter left were only marked: the next get takes them out at once.
        for (const auto& entry : wek::NativeClient::canvasEntries())
            wek::NativeClient::getCanvas(entry.first, false);
        EXPECT_TRUE(wek::NativeClient::canvasEntries().empty());
    }

    // Starts getCanvas(id, true) on a thread of its own and waits until it waits.
    std::future<wek::WekCanvas*> startGetter(int id) {
        std::future<wek::WekCanvas*> result =
            std::async(std::launch::async, [id] { return wek::NativeClient::getCanvas(id, true); });
        EXPECT_TRUE(eventually(kRegistryWaitMs, [&] { return waitingFor(id); }));
        return result;
    }

    // Whether the registry holds an entry for the id that has no canvas yet.
    static bool waitingFor(int id) {
        const auto entries = wek::NativeClient::canvasEntries();
        const auto found = entries.find(id);
        return found != entries.end() && !found->second;
    }

    static bool hasEntry(int id) { return wek::NativeClient::canvasEntries().count(id) != 0; }

    ScopedCaptureLogger m_capture{"trace"};
};

}  // namespace wektest

#endif  // VELMORA_TEST_CANVASREGISTRYFIXTURE_H
