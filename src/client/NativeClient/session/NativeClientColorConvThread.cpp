// NativeClientColorConvThread.cpp

#include "NativeClientColorConvThread.h"

#include "NativeClientDecodedVideoFrameEvent.h"
#include "NativeClientDecoder.h"
#include "NativeClientDecoderOwner.h"
#include "NativeClientStats.h"
#include "StreamDecoder.h"
#include "TimeStamp.h"
#include "VideoFrame.h"
#include "WekCanvas.h"
#include "WekCheckpointFiles.h"
#include "WekClock.h"
#include "WekLogger.h"

namespace wek {

namespace {
// Converts decoded pictures to RGB24 on a thread of their own and draws them, so that the decoder
// thread can go on decoding. Pictures arrive as queued events. The stream decoder, the canvas, the
// statistics and the refresh flag are all reached through the decoder thread, which must set up
// decoder and canvas before starting this thread and must join it before deleting the decoder. A
// null event ends the loop.
constexpr int kCheckpointFile = checkpoint::kNativeClientColorConvThread;
}  // namespace

NativeColorConvThread::NativeColorConvThread(NativeDecoder* decoderThread)
    : WekEventThread(false), m_decoderThread(decoderThread) {
    setName("RecodeThread");
}

NativeColorConvThread::~NativeColorConvThread() {
    WekEventThread::stopThread();
}

void NativeColorConvThread::work() {
    StreamDecoder* decoder = m_decoderThread->m_decoder;
    WekCanvas* canvas = m_decoderThread->m_canvas;
    NativeClientStats& stats = m_decoderThread->m_owner->getDecoderStats();
    while (getState() & THREAD_MASK_RUNNING) {
        WEK_CHECKPOINT(kCheckpointFile);
        BaseEvent* event = waitForEvent();
        // NativeDecoder::work() queues a null event behind its last picture, so the pictures ahead
        // of it are drawn first.
        if (!event) break;
        auto* decoded = dynamic_cast<NativeClientDecodedVideoFrameEvent*>(event);
        if (decoded && decoded->getType() == NC_EVENT_DECODED_VIDEO_FRAME) {
            const std::int64_t t0 = getTickCount();
            VideoFrame* frame = decoded->takeFrame();
            VideoFrame* rgb = decoder->colorConvToRGB24(frame);
            // The source picture goes back whether or not the conversion gave a result;
            // takeFrame() emptied the event, so its release below cannot return the picture twice.
            VideoFrame::deleteVideoFrame(frame);
            if (rgb) {
                WEK_CHECKPOINT(kCheckpointFile);
                canvas->renderVideoFrame(rgb);
                // The interval covers rendering too: with t0 = 1000 and drawing done at 1007, 7 is
                // recorded.
                stats.calcColorConvTime(TimeStamp(t0, getTickCount() - t0));
                if (m_decoderThread->m_refreshPending.exchange(false)) canvas->refreshScreen();
            }
        } else {
            auto* nativeEvent = dynamic_cast<NativeClientBaseEvent*>(event);
            WEK_LOG(WEK_LOG_ERROR, "Received unhandled event in "
                                       << __FILE__ << " at line " << __LINE__ << ", value "
                                       << (nativeEvent ? nativeEvent->getType() : -1));
        }
        event->release();
    }
    logExitMainLoop();
}

}  // namespace wek
