// NativeClientDecoder.h
//
// The decoder thread of one screen ("Decoder_<n>", numbered across the process): takes the
// screen's access units (NativeClientVideoFrameEvent) from its queue, decodes them with the
// stream decoder the registry picks for the stream and the screen's canvas, converts the pictures
// to RGB24 when the canvas cannot draw the decoder's output (inline, or on a
// NativeColorConvThread "RecodeThread" when "Client.ParallelDecoding" is on) and hands them to
// the canvas. Feeds the screen's statistics.
//
// Start: startThread(-1) blocks until the thread has its canvas (NativeClient::getCanvas, up to
// the registry's 10 s) and its stream decoder. A failed start is logged, "Decoder init failed"
// goes to the owner's server proxy as a NativeClientErrorEvent, and the thread ends at once.
// A canvas that has not come within the wait is no failure yet: the thread runs without one and
// drops the access units (counted as taken) while it looks again, on an access unit at most
// every kLateCanvasCheckMs and without waiting (NativeClient::takeCanvas); once the canvas has
// come it sets up its stream decoder as at the start (a failure there ends it as above) and
// asks the server for a fresh picture (NativeClientDecoderOutOfSyncEvent) to draw from. A canvas
// that has not come kLateCanvasWaits of the registry's waits after the first look fails the start
// as above.
// Failures: 17 failed decodes in a row post one NativeClientDecoderOutOfSyncEvent to the proxy
// and counting starts again; a decoded unit resets the count; a unit that completes no picture
// draws nothing and counts as no failure.
// Stop: WekEventThread::stopThread() (joins); access units still queued are dropped, but the
// pictures the stream decoder holds back are flushed to the canvas and the conversion thread
// finishes what it was given; then it is joined and the stream decoder deleted before the body
// returns. Afterwards the owner takes the canvas (getCanvas);
// the thread never deletes it.
// Ownership: each event's buffer goes back with the event when it is released here, on every
// path (to the receive thread's buffer pool, or freed when the event owns an array); pictures go
// to the canvas, which takes them, or back to their allocator.

#ifndef WEK_NATIVECLIENTDECODER_H
#define WEK_NATIVECLIENTDECODER_H

#include <atomic>
#include <cstdint>
#include <functional>

#include "WekEventThread.h"
#include "WekVideoStreamSpec.h"

namespace wek {

class NativeClientDecoderOwner;
class NativeClientVideoFrameEvent;
class NativeColorConvThread;
class StreamDecoder;
class VideoFrame;
class WekCanvas;

// Told, on the decoder thread, right before a picture goes to the canvas: when its access unit
// was received (NativeClientVideoFrameEvent::receivedUs) and how long the decode call took, in
// microseconds of the steady clock. Latency measurements only.
using NativeDecoderTimingProbe = std::function<void(std::int64_t receivedUs, std::int64_t decodeUs)>;

// Makes the stream decoder for a canvas, stream and picture size; null when none fits.
using NativeDecoderFactory = std::function<StreamDecoder*(WekCanvas* canvas, WekVideoStreamSpec spec,
                                                          unsigned width, unsigned height)>;

class NativeDecoder : public WekEventThread {
public:
    // Failed decodes in a row that ask the server for a fresh picture.
    static constexpr int kOutOfSyncFailures = 17;
    // Access units between two statistics lines (debug level only).
    static constexpr int kStatsLineInterval = 2500;
    // Most pictures an H.264 decoder can hold back (its picture buffer).
    static constexpr int kMaxHeldPictures = 16;
    // Least time between two looks for a canvas that came after the start's wait: a few looks a
    // second whatever the frame rate, a picture within a fraction of a second of the canvas.
    static constexpr std::int64_t kLateCanvasCheckMs = 200;
    // How many more of the registry's waits (a minute by default) the thread looks for a late
    // canvas: a window that has not come by then is taken for one that never comes (its page
    // failed), and the screen's session ends as it would have at the end of the first wait.
    static constexpr int kLateCanvasWaits = 6;

    // Named "Decoder_<n>"; not started. `owner` must outlive the thread.
    NativeDecoder(NativeClientDecoderOwner* owner, WekVideoStreamSpec spec, int width, int height);
    // Stops and joins the thread (its conversion thread with it).
    ~NativeDecoder() override;

    // The screen's canvas, null while the thread has none. Read after the thread was stopped.
    WekCanvas* getCanvas() const { return m_canvas; }

    // Replaces how stream decoders are made (tests); the previous factory. An empty factory
    // restores StreamDecoder::getDecoder.
    static NativeDecoderFactory setDecoderFactory(NativeDecoderFactory factory);

    // Installs the timing probe of every decoder thread started afterwards (an empty one: none).
    // Pictures converted on the conversion thread are not reported.
    static void setTimingProbe(NativeDecoderTimingProbe probe);

protected:
    void work() override;

private:
    friend class NativeColorConvThread;

    bool initDecoder();
    // The stream decoder (and conversion thread) for the canvas the thread holds.
    bool setupForCanvas();
    // A failed start: logged and told to the server proxy; the thread stops.
    void failStart();
    // Whether the thread can draw: it holds a canvas and its stream decoder, or takes a canvas
    // that came after the start's wait (looking at most every kLateCanvasCheckMs).
    bool readyToDraw();
    void processFrame(NativeClientVideoFrameEvent& event);
    // Hands a picture the canvas can draw over, refreshing the screen after the first one.
    void render(VideoFrame* frame);
    // Passes a decoded picture on: to the canvas when it draws its format, else to the
    // conversion thread, else converted here (true: the caller's timing includes it).
    bool show(VideoFrame* frame);
    // At the stream's end: the pictures the stream decoder still holds back (a reordered
    // stream's last ones) are shown in order, none lost.
    void flushHeldPictures();
    void logStatsLine(int frameNumber);

    StreamDecoder* m_decoder = nullptr;
    WekCanvas* m_canvas = nullptr;
    int m_decodeCount = 0;
    int m_failCount = 0;
    NativeColorConvThread* m_colorConvThread = nullptr;
    int m_width;
    int m_height;
    NativeClientDecoderOwner* m_owner;
    WekVideoStreamSpec m_streamSpec;
    bool m_parallel = false;
    // Canvas and stream decoder set up. Decoder thread only.
    bool m_ready = false;
    // The start's wait for the canvas ran out: the thread looks for it again. Decoder thread
    // only.
    bool m_canvasLate = false;
    // Tick (ms) before which the thread does not look for a late canvas again, and the tick after
    // which it gives up (0 before the first look).
    std::int64_t m_nextCanvasCheck = 0;
    std::int64_t m_canvasDeadline = 0;
    NativeDecoderTimingProbe m_timingProbe;
    // The screen is refreshed once, after the first picture of a thread whose first decode
    // succeeded; cleared by a first decode that failed. Read by the conversion thread.
    std::atomic<bool> m_refreshPending{true};
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTDECODER_H
