// FakeThreadOwner.h
//
// Stand-in for the server proxy and the screen session as the receive and sender threads see
// them: records every posted event, whether it was marked as stopping, and offers a decoder slot
// (with its mutex) that a test fills with a FakeDecoder, an event thread that records frames.

#ifndef VELMORA_TEST_FAKETHREADOWNER_H
#define VELMORA_TEST_FAKETHREADOWNER_H

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "BaseEvent.h"
#include "NativeClientBaseEvent.h"
#include "NativeClientVideoFrameEvent.h"
#include "NativeClientVideoOwner.h"
#include "ThreadTestSupport.h"
#include "WekEventThread.h"
#include "WekMutex.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's first unaddressable byte of a region, or null (GCC ships no header that
// declares it).
extern "C" void* __asan_region_is_poisoned(void* begin, std::size_t size);
#endif

namespace wektest {

class FakeThreadOwner : public wek::NativeClientVideoOwner {
public:
    explicit FakeThreadOwner(std::string name = "Session 1", int screenId = 0)
        : m_name(std::move(name)), m_screenId(screenId) {}
    ~FakeThreadOwner() override {
        for (wek::BaseEvent* event : m_events) event->release();
    }

    std::string getOwnerName() const override { return m_name; }
    bool postToOwner(wek::BaseEvent* event) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        return true;
    }
    void markOwnerStopping() override { m_stopping = true; }
    bool isOwnerRunning() const override { return m_running; }
    int getScreenId() const override { return m_screenId; }
    wek::WekMutex& getDecoderMutex() override { return m_decoderMutex; }
    wek::WekEventThread* getDecoderThread() override { return m_decoder; }

    // Sets the decoder slot under the decoder mutex, as a session does.
    void setDecoder(wek::WekEventThread* decoder) {
        m_decoderMutex.lock();
        m_decoder = decoder;
        m_decoderMutex.unlock();
    }

    std::size_t eventCount() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.size();
    }
    // The posted events (still owned by this object).
    std::vector<wek::BaseEvent*> events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // The posted events of one concrete class.
    template <class E>
    std::vector<E*> eventsOf() const {
        std::vector<E*> found;
        for (wek::BaseEvent* event : events())
            if (auto* e = dynamic_cast<E*>(event)) found.push_back(e);
        return found;
    }

    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_running{true};

private:
    std::string m_name;
    int m_screenId;
    mutable std::mutex m_mutex;
    std::vector<wek::BaseEvent*> m_events;
    wek::WekMutex m_decoderMutex;
    wek::WekEventThread* m_decoder = nullptr;
};

// A decoder thread that only records the frames it takes (their bytes and allocation size).
class FakeDecoder : public wek::WekEventThread {
public:
    struct Frame {
        std::string bytes;
        // Where the address sanitizer can tell it, how many bytes from the frame's start may be
        // read (a reader that goes further is caught), else 0.
        std::size_t readable;
    };

    FakeDecoder() : wek::WekEventThread(false) { setName("Decoder_0"); }
    ~FakeDecoder() override {
        if (isStarted()) stopThread();
    }

    void work() override {
        while (wek::BaseEvent* event = waitForEvent()) {
            if (auto* frame = dynamic_cast<wek::NativeClientVideoFrameEvent*>(event)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                std::size_t readable = 0;
#if defined(__SANITIZE_ADDRESS__)
                // A little past the frame's end: the first byte there that may not be read.
                const std::size_t window = static_cast<std::size_t>(frame->getLength()) + 64;
                if (auto* end = static_cast<char*>(__asan_region_is_poisoned(frame->getData(), window)))
                    readable = static_cast<std::size_t>(end - frame->getData());
#endif
                m_frames.push_back({std::string(frame->getData(), frame->getLength()), readable});
            }
            event->release();
        }
    }

    std::vector<Frame> frames() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Frame> m_frames;
};

}  // namespace wektest

#endif  // VELMORA_TEST_FAKETHREADOWNER_H
