// DecoderTestSupport.h
//
// Stand-ins around a decoder thread: the owning session (screen id, statistics, the events it
// would pass to the server proxy), a canvas that records every picture it is given (MD5 of its
// planes, in order) and its refreshes, and a stream decoder whose decode results a test scripts.

#ifndef VELMORA_TEST_DECODERTESTSUPPORT_H
#define VELMORA_TEST_DECODERTESTSUPPORT_H

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FrameLayout.h"
#include "NativeClientBaseEvent.h"
#include "NativeClientDecoderOwner.h"
#include "NativeClientErrorEvent.h"
#include "NativeClientStats.h"
#include "Poco/DigestEngine.h"
#include "Poco/MD5Engine.h"
#include "StreamDecoder.h"
#include "VideoFrame.h"
#include "WekCanvas.h"

namespace wektest {

class FakeDecoderOwner : public wek::NativeClientDecoderOwner {
public:
    explicit FakeDecoderOwner(int screenId = 0) : m_screenId(screenId) {}
    ~FakeDecoderOwner() override {
        for (wek::BaseEvent* event : m_events) event->release();
    }
    int getDecoderScreenId() const override { return m_screenId; }
    wek::NativeClientStats& getDecoderStats() override { return m_stats; }
    bool postToServerProxy(wek::BaseEvent* event) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        return true;
    }
    // Type codes of the events posted so far, in order.
    std::vector<int> eventTypes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> types;
        for (wek::BaseEvent* event : m_events)
            types.push_back(static_cast<wek::NativeClientBaseEvent*>(event)->getType());
        return types;
    }
    std::vector<std::string> errorTexts() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> texts;
        for (wek::BaseEvent* event : m_events)
            if (auto* error = dynamic_cast<wek::NativeClientErrorEvent*>(event))
                texts.push_back(error->getText());
        return texts;
    }

private:
    int m_screenId;
    wek::NativeClientStats m_stats;
    mutable std::mutex m_mutex;
    std::vector<wek::BaseEvent*> m_events;
};

// MD5 (hex) of a picture's planes, row by row without padding, in the layout of its format.
inline std::string framePlanesMd5(const wek::VideoFrame& frame) {
    wek::FrameLayout::Plane planes[3];
    if (!wek::FrameLayout::compact(frame.colorScheme(), frame.width(), frame.height(), planes))
        return "no layout";
    Poco::MD5Engine md5;
    for (int i = 0; i < 3; ++i) {
        if (planes[i].bytes() == 0) continue;
        // A compact frame's rows lie rowBytes apart; a library's frame reports its row distance.
        const int distance = frame.planesCompact() ? planes[i].rowBytes : frame.lineSize(i);
        for (int r = 0; r < planes[i].rows; ++r)
            md5.update(frame.plane(i) + static_cast<std::ptrdiff_t>(r) * distance,
                       static_cast<std::size_t>(planes[i].rowBytes));
    }
    return Poco::DigestEngine::digestToHex(md5.digest());
}

// Draws the given formats; records what it is given. Thread-safe as a canvas must be.
class RecordingCanvas : public wek::WekCanvas {
public:
    RecordingCanvas(int screenIdx, std::set<wek::WekColorFormat> formats,
                    std::function<std::string(const wek::VideoFrame&)> digest = framePlanesMd5)
        : wek::WekCanvas(640, 480), m_formats(std::move(formats)), m_digest(std::move(digest)) {
        m_screenIdx = screenIdx;
    }
    bool supports(wek::WekColorFormat format) override { return m_formats.count(format) != 0; }
    void renderVideoFrame(wek::VideoFrame* frame) override {
        std::string digest = m_digest(*frame);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pictures.push_back(std::move(digest));
        }
        wek::VideoFrame::deleteVideoFrame(frame);
        ++m_rendered;
    }
    void clearScreen() override {}
    void refreshScreen() override { ++m_refreshes; }
    void deleteObject() override { ++m_deleteCalls; }
    void setRenderingInactive() override { m_renderingActive = false; }

    std::vector<std::string> pictures() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pictures;
    }

    std::atomic<int> m_rendered{0};
    std::atomic<int> m_refreshes{0};
    std::atomic<int> m_deleteCalls{0};

private:
    std::set<wek::WekColorFormat> m_formats;
    std::function<std::string(const wek::VideoFrame&)> m_digest;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_pictures;
};

// Decodes nothing: returns the scripted result for each unit in turn (DECODE_PICTURE once the
// script is used up) and fills a picture with the unit's first byte.
class ScriptedStreamDecoder : public wek::StreamDecoder {
public:
    explicit ScriptedStreamDecoder(std::vector<DecodeResult> script, wek::WekColorFormat out = wek::YUV420p)
        : wek::StreamDecoder(16, 16, out, wek::WekVideoStreamSpec()), m_script(std::move(script)) {
        m_name = "Scripted";
    }
    DecodeResult decode(unsigned char* data, int length, wek::VideoFrame*& frame) override {
        const DecodeResult result = m_next < m_script.size() ? m_script[m_next] : DECODE_PICTURE;
        ++m_next;
        if (result == DECODE_PICTURE && frame && length > 0) std::memset(frame->plane0(), data[0], 16);
        return result;
    }
    wek::VideoFrame* colorConvToRGB24(wek::VideoFrame* frame) override { return recodeYUV420ToRGB24(frame); }
    bool setupEncoder() override { return true; }
    bool setupConversion() override { return true; }

private:
    std::vector<DecodeResult> m_script;
    std::size_t m_next = 0;
};

}  // namespace wektest

#endif  // VELMORA_TEST_DECODERTESTSUPPORT_H
