// NativeClientDecoder.cpp

#include "NativeClientDecoder.h"

#include <chrono>
#include <sstream>
#include <utility>

#include "ClientConfigKeys.h"
#include "NativeClient.h"
#include "NativeClientColorConvThread.h"
#include "NativeClientDecodedVideoFrameEvent.h"
#include "NativeClientDecoderOutOfSyncEvent.h"
#include "NativeClientDecoderOwner.h"
#include "NativeClientErrorEvent.h"
#include "NativeClientStats.h"
#include "NativeClientVideoFrameEvent.h"
#include "Poco/Mutex.h"
#include "StreamDecoder.h"
#include "TimeStamp.h"
#include "WekCanvas.h"
#include "WekCheckpointFiles.h"
#include "WekClock.h"
#include "WekColorFormat.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekVideoEncoding.h"

namespace wek {

namespace {

// Decodes one screen's video on its own thread. work() obtains canvas and stream decoder, releases
// the waiting starter, then feeds each queued access unit to processFrame(), whose pictures show()
// sends to the canvas, to the conversion thread or through an inline conversion. When the canvas
// is late, readyToDraw() completes the same setup from inside the loop. The order at the end
// matters: held pictures are flushed, the conversion thread is drained and joined, and only then
// is the stream decoder deleted. The decoder factory and the timing probe are shared by the whole
// process and copied under one mutex.
constexpr int kCheckpointFile = checkpoint::kNativeClientDecoder;

// Numbers the decoder threads of the process; never reset.
int s_decoderCount = 0;
Poco::FastMutex s_decoderCountMutex;

// Guards the timing probe as well as the factory.
Poco::FastMutex s_factoryMutex;
NativeDecoderFactory& decoderFactory() {
    static NativeDecoderFactory factory;
    return factory;
}

NativeDecoderTimingProbe& timingProbe() {
    static NativeDecoderTimingProbe probe;
    return probe;
}

// The steady clock never jumps with the wall clock, but its zero point is arbitrary: only
// differences between its readings mean anything.
std::int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int nextDecoderNumber() {
    Poco::FastMutex::ScopedLock lock(s_decoderCountMutex);
    // Incremented and read under one lock, so two decoders built at the same time cannot get the
    // same name; the first is number 1.
    return ++s_decoderCount;
}

}  // namespace

NativeDecoder::NativeDecoder(NativeClientDecoderOwner* owner, WekVideoStreamSpec spec, int width, int height)
    : WekEventThread(true), m_width(width), m_height(height), m_owner(owner), m_streamSpec(spec) {
    setName("Decoder_" + std::to_string(nextDecoderNumber()));
}

NativeDecoder::~NativeDecoder() {
    // The body uses this object's members: it ends before they go.
    WekEventThread::stopThread();
}

// Threads that already have their stream decoder keep it. One still waiting for a late canvas uses
// the new factory, because setupForCanvas() reads it only when it runs.
NativeDecoderFactory NativeDecoder::setDecoderFactory(NativeDecoderFactory factory) {
    Poco::FastMutex::ScopedLock lock(s_factoryMutex);
    NativeDecoderFactory previous = std::move(decoderFactory());
    decoderFactory() = std::move(factory);
    return previous;
}

void NativeDecoder::setTimingProbe(NativeDecoderTimingProbe probe) {
    Poco::FastMutex::ScopedLock lock(s_factoryMutex);
    timingProbe() = std::move(probe);
}

bool NativeDecoder::initDecoder() {
    const int screen = m_owner->getDecoderScreenId();
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_DECODER,
                 m_name << ": Initializing decoder " << screen << ", stream type '"
                        << m_streamSpec.toString(false) << "'");
    WEK_CHECKPOINT(kCheckpointFile);
    m_canvas = NativeClient::getCanvas(screen, true);
    if (!m_canvas) {
        WEK_LOG(WEK_LOG_CRITICAL, m_name << ": Can't retrieve canvas for session \"" << screen << "\"");
        // The screen's window may still come (its page can take longer than the wait on a loaded
        // machine): its canvas is taken then.
        WEK_LOG(WEK_LOG_WARNING, m_name << ": Screen " << screen
                                        << " has no canvas yet, its pictures are dropped until it comes");
        m_canvasLate = true;
        // Success with a null canvas is a state of its own: work() leaves m_ready false but enters
        // the loop, where readyToDraw() keeps looking.
        return true;
    }
    return setupForCanvas();
}

bool NativeDecoder::setupForCanvas() {
    NativeDecoderFactory factory;
    {
        // Copied under the lock and called outside it, so that building a decoder does not hold up
        // other threads, and a factory that calls setDecoderFactory() does not deadlock.
        Poco::FastMutex::ScopedLock lock(s_factoryMutex);
        factory = decoderFactory();
    }
    WEK_CHECKPOINT(kCheckpointFile);
    // The picture size comes from the server, which the session has checked; never negative here.
    const unsigned width = m_width > 0 ? static_cast<unsigned>(m_width) : 0U;
    const unsigned height = m_height > 0 ? static_cast<unsigned>(m_height) : 0U;
    m_decoder = factory ? factory(m_canvas, m_streamSpec, width, height)
                        : StreamDecoder::getDecoder(m_canvas, m_streamSpec, width, height);
    if (!m_decoder) {
        WEK_LOG(WEK_LOG_CRITICAL, m_name << ": Can't load suitable decoder for stream type \""
                                         << m_streamSpec.toString(false) << "\"");
        return false;
    }
    m_decoder->setupEncoder();
    const WekColorFormat out = m_decoder->outFormat();
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_DECODER,
                 m_name << ": Loaded decoder " << m_decoder->getName() << "/"
                        << colorFormatToString(out, false) << "/"
                        << videoEncodingToString(m_streamSpec.encoding, m_streamSpec.colorFormat));
    // With a format the canvas draws itself, no conversion is set up and m_colorConvThread stays
    // null even in parallel mode.
    if (m_canvas->supports(out)) return true;

    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_DECODER,
                 m_name << ": Color format of '" << m_decoder->getName() << "', '"
                        << colorFormatToString(out, false) << "', not supported by canvas, using conversion");
    if (!m_decoder->setupConversion()) {
        WEK_LOG(WEK_LOG_CRITICAL, m_name << ": Decoder '" << m_decoder->getName()
                                         << "' can't convert it's stream type \""
                                         << m_streamSpec.toString(false) << "\" to supported format");
        return false;
    }
    if (m_parallel) {
        // Comes last because the new thread reads m_decoder and m_canvas as soon as it runs.
        m_colorConvThread = new NativeColorConvThread(this);
        m_colorConvThread->startThread(-1);
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_DECODER,
                     m_name << ": Started recode thread " << m_colorConvThread->getName());
    }
    return true;
}

void NativeDecoder::work() {
    // Read once per thread, so a later change of the setting does not affect a running decoder.
    m_parallel = s_parallelDecoding.get();
    {
        Poco::FastMutex::ScopedLock lock(s_factoryMutex);
        m_timingProbe = timingProbe();
    }
    if (!initDecoder()) {
        failStart();
    } else if (m_canvas) {
        m_ready = true;
        m_canvas->m_renderingActive = true;
    }
    // Reached after a failed start too; otherwise the caller blocked in startThread() would not be
    // released.
    m_startSemaphore.set();

    while (getState() & THREAD_MASK_RUNNING) {
        WEK_CHECKPOINT(kCheckpointFile);
        BaseEvent* event = waitForEvent();
        if (!event) break;
        auto* nativeEvent = dynamic_cast<NativeClientBaseEvent*>(event);
        auto* frameEvent = dynamic_cast<NativeClientVideoFrameEvent*>(event);
        if (frameEvent && nativeEvent->getType() == NC_EVENT_VIDEO_FRAME) {
            processFrame(*frameEvent);
        } else {
            WEK_LOG(WEK_LOG_ERROR, "Received unhandled event in "
                                       << __FILE__ << " at line " << __LINE__ << ", value "
                                       << (nativeEvent ? nativeEvent->getType() : -1));
        }
        // processFrame() decodes straight from the event's buffer, so nothing may keep a pointer
        // into that data beyond this release.
        event->release();
    }

    logExitMainLoop();
    // Must run before the null event below is queued, since flushed pictures may themselves go to
    // the conversion thread. Without m_ready there may be no decoder to flush.
    if (m_ready) flushHeldPictures();
    if (m_colorConvThread) {
        // The pictures queued for conversion, the flushed ones among them, are still shown: the
        // empty event ends the conversion loop behind them.
        if (m_colorConvThread->addEvent(nullptr)) m_colorConvThread->joinThread(-1, false);
        // Also covers the case where the queue refused the null event and the thread was not
        // joined above.
        m_colorConvThread->WekEventThread::stopThread();
        delete m_colorConvThread;
        m_colorConvThread = nullptr;
    }
    if (m_canvas) m_canvas->setRenderingInactive();
    if (m_decoder) {
        // Only now is the decoder free of users: the conversion thread called colorConvToRGB24()
        // on it until it was joined.
        delete m_decoder;
        m_decoder = nullptr;
    }
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_DECODER, m_name << ": Deleted decoder");
}

void NativeDecoder::failStart() {
    WEK_LOG(WEK_LOG_CRITICAL, m_name << ": Init of decoder failed");
    m_owner->postToServerProxy(
        new NativeClientErrorEvent("Decoder init failed", false, m_owner->getDecoderScreenId()));
    // Only asks for the stop: the caller continues, and work() still runs its cleanup after the
    // loop.
    requestStopState();
}

bool NativeDecoder::readyToDraw() {
    if (m_ready) return true;
    if (!m_canvasLate) return false;
    const std::int64_t now = getTickCount();
    if (now < m_nextCanvasCheck) return false;
    // With a look at tick 10000, units arriving before 10200 are dropped without another look. If
    // the registry's wait is 10000 ms, the deadline set below on that first look is 10000 + 6 *
    // 10000 = 70000.
    m_nextCanvasCheck = now + kLateCanvasCheckMs;
    // Counted from the first look, on the first access unit after the wait.
    if (m_canvasDeadline == 0) m_canvasDeadline = now + kLateCanvasWaits * NativeClient::canvasWaitMs();
    const int screen = m_owner->getDecoderScreenId();
    WEK_CHECKPOINT(kCheckpointFile);
    m_canvas = NativeClient::takeCanvas(screen);
    if (!m_canvas) {
        // Tested only after a look that found nothing, so a canvas found on the last look is still
        // used.
        if (now < m_canvasDeadline) return false;
        WEK_LOG(WEK_LOG_CRITICAL,
                m_name << ": No canvas for screen " << screen << " came after the wait either");
        // With this flag and m_ready both false, later calls return false at once, so the failure
        // is reported a single time.
        m_canvasLate = false;
        failStart();
        return false;
    }
    m_canvasLate = false;
    WEK_LOG(WEK_LOG_NOTICE, m_name << ": Canvas " << screen << " came after the wait, drawing from now on");
    if (!setupForCanvas()) {
        failStart();
        return false;
    }
    // Set only once decoder and conversion are complete, because flushHeldPictures() and
    // processFrame() rely on both.
    m_ready = true;
    m_canvas->m_renderingActive = true;
    // The stream was joined in its middle: the server's next picture that needs no earlier one
    // starts the drawing.
    m_owner->postToServerProxy(new NativeClientDecoderOutOfSyncEvent(screen));
    return true;
}

void NativeDecoder::processFrame(NativeClientVideoFrameEvent& event) {
    NativeClientStats& stats = m_owner->getDecoderStats();
    if (!readyToDraw()) {
        // Taken from the stream, though nothing draws it.
        stats.incrFrameNumber();
        return;
    }
    const int frameNumber = stats.incrFrameNumber();
    ++m_decodeCount;
    const int length = event.getLength();
    const std::int64_t t0 = getTickCount();
    std::int64_t elapsed = 0;

    VideoFrame* frame = m_decoder->newVF(m_decoder->outFormat());
    WEK_CHECKPOINT(kCheckpointFile);
    const std::int64_t decodeStartUs = m_timingProbe ? steadyUs() : 0;
    const StreamDecoder::DecodeResult result =
        m_decoder->decode(reinterpret_cast<unsigned char*>(event.getData()), length, frame);
    // Only units that yield a picture are reported, and before show(), so the figure excludes
    // conversion and drawing.
    if (m_timingProbe && result == StreamDecoder::DECODE_PICTURE)
        m_timingProbe(event.receivedUs(), steadyUs() - decodeStartUs);

    if (result == StreamDecoder::DECODE_FAILED) {
        m_decoder->deleteVF(frame);
        if (m_decodeCount == 1) m_refreshPending = false;
        // Failures 1 to 16 in a row only count; the 17th posts the event and resets the counter,
        // so an unbroken run posts again at the 34th.
        if (++m_failCount >= kOutOfSyncFailures) {
            m_failCount = 0;
            m_owner->postToServerProxy(new NativeClientDecoderOutOfSyncEvent(m_owner->getDecoderScreenId()));
        }
        if (frameNumber % kStatsLineInterval == 0) logStatsLine(frameNumber);
    } else if (result == StreamDecoder::DECODE_NO_NEW_PICTURE || frame == nullptr) {
        // Accepted, but nothing to draw yet (a reordered stream fills its delay).
        m_failCount = 0;
        m_decoder->deleteVF(frame);
        if (frameNumber % kStatsLineInterval == 0) logStatsLine(frameNumber);
    } else {
        m_failCount = 0;
        const bool drawable = m_canvas->supports(frame->colorScheme());
        // Recorded before show(), which leaves drawing or queueing out of the decode time. A
        // picture converted inline is instead recorded after show() returns true, with its
        // conversion and drawing included.
        if (m_parallel || drawable) {
            elapsed = getTickCount() - t0;
            stats.calcDecodeStats(TimeStamp(t0, elapsed), length);
        }
        if (frameNumber % kStatsLineInterval == 0) logStatsLine(frameNumber);

        // show() gives the picture away on every path, so frame must not be used after this call.
        if (show(frame)) {
            elapsed = getTickCount() - t0;
            stats.calcDecodeStats(TimeStamp(t0, elapsed), length);
        }
    }
    // Units without a picture leave elapsed at 0 and count at their start time: t0 = 5000 gives
    // 5000, while a picture that took 12 ms gives 5012.
    stats.incrFrameNumberPerInterval(t0 + elapsed);
}

bool NativeDecoder::show(VideoFrame* frame) {
    if (m_canvas->supports(frame->colorScheme())) {
        render(frame);
        return false;
    }
    if (m_colorConvThread) {
        m_colorConvThread->addEvent(new NativeClientDecodedVideoFrameEvent(frame));
        return false;
    }
    // The source picture is returned before drawing, and a failed conversion draws nothing yet
    // still returns true, so its time is counted.
    VideoFrame* rgb = m_decoder->colorConvToRGB24(frame);
    m_decoder->deleteVF(frame);
    if (rgb) render(rgb);
    return true;
}

void NativeDecoder::flushHeldPictures() {
    int flushed = 0;
    // The limit ends the loop even if the decoder keeps delivering. With three held pictures, the
    // fourth flush yields none, its unused frame is returned, and flushed stays 3.
    for (; flushed < kMaxHeldPictures; ++flushed) {
        VideoFrame* frame = m_decoder->newVF(m_decoder->outFormat());
        WEK_CHECKPOINT(kCheckpointFile);
        if (m_decoder->flush(frame) != StreamDecoder::DECODE_PICTURE || frame == nullptr) {
            m_decoder->deleteVF(frame);
            break;
        }
        show(frame);
    }
    if (flushed > 0)
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_DECODER, m_name << ": Flushed " << flushed << " held pictures");
}

void NativeDecoder::render(VideoFrame* frame) {
    WEK_CHECKPOINT(kCheckpointFile);
    m_canvas->renderVideoFrame(frame);
    // Whichever thread draws first swaps the flag to false, so the conversion thread and this one
    // cannot both refresh.
    if (m_refreshPending.exchange(false)) m_canvas->refreshScreen();
}

void NativeDecoder::logStatsLine(int frameNumber) {
    // Checked first so that the summary is neither taken nor formatted when debug logging is off.
    if (!WekLogger::wouldLog(WEK_LOG_DEBUG)) return;
    const std::string figures = m_owner->getDecoderStats().takeDecodeSummary();
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Decoded frame no " << frameNumber << ", " << figures
                                  << " , queue len " << queueLength());
}

}  // namespace wek
