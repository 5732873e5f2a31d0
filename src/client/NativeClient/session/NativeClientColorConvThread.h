// NativeClientColorConvThread.h
//
// The colour-conversion thread of one decoder thread ("RecodeThread"): takes decoded pictures
// (NativeClientDecodedVideoFrameEvent), converts each to RGB24 with the decoder's stream decoder,
// gives the decoded picture back to its allocator, hands the RGB24 picture to the canvas and adds
// the conversion time to the screen's statistics. Created, started, stopped and joined by its
// decoder thread, which outlives it together with the stream decoder and the canvas.

#ifndef WEK_NATIVECLIENTCOLORCONVTHREAD_H
#define WEK_NATIVECLIENTCOLORCONVTHREAD_H

#include "WekEventThread.h"

namespace wek {

class NativeDecoder;

class NativeColorConvThread : public WekEventThread {
public:
    // Not started; `decoderThread` must outlive it.
    explicit NativeColorConvThread(NativeDecoder* decoderThread);
    // Stops and joins the thread; pictures still queued go back to their allocator.
    ~NativeColorConvThread() override;

protected:
    void work() override;

private:
    NativeDecoder* m_decoderThread;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTCOLORCONVTHREAD_H
