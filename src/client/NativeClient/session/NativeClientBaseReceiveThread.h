// NativeClientBaseReceiveThread.h
//
// The receive loop shared by every WebSocket the native client reads control messages or video
// from. The thread blocks in the socket's receiveFrame, hands each data frame to its subclass,
// and reports the end of the loop; the subclasses decide what a frame becomes and whom the end
// concerns (NativeClientCtrlReceiveThread, NativeClientVideoReceiveThread).
//
//     thread = new NativeClientCtrlReceiveThread(proxy, " (SvrCtrl)");
//     thread->addSocket(socket);
//     thread->startThread(-1);
//     ...
//     thread->stopThread();     // returns within one receive time-out
//     delete thread;            // the socket stays with its owner
//
// Receive time-outs (milliseconds, settings of the component SMGNT): until the first data frame
// "Client.Control.InitialTimeout" (4000) or "Client.Video.InitialTimeout" (6000), from then on
// "Client.Control.Timeout" (3000) or "Client.Video.Timeout" (2000). A time-out is no failure:
// the loop only looks at its stop request again.
//
// How the loop ends:
//   the owner's stopThread()             owner untouched            sendThreadIsShutdown()
//   the peer closed / socket shut down   sendControlingThreadShutdown(), then sendThreadIsShutdown()
//   a socket error or other exception    owner untouched            sendThreadIsShutdown()
//
// A control frame is received into one buffer of the largest frame plus its NUL, reused for
// every frame; a video frame into a buffer of the thread's frame pool (NativeClientFrameBufferPool,
// at most the largest frame), which the video thread hands on without a copy (takeFrameBuffer)
// and the decoder gives back. A buffer the handler leaves receives the next frame. When every
// buffer of the pool is out (the decoder's queue is full), the frame is received into the
// thread's overflow buffer, which no handler can take: the frame is dropped, as a full queue
// would drop it, and the thread never waits for the decoder.

#ifndef WEK_NATIVECLIENTBASERECEIVETHREAD_H
#define WEK_NATIVECLIENTBASERECEIVETHREAD_H

#include <cstdint>
#include <memory>
#include <string>

#include "WekReceiveThread.h"

namespace wek {

class ConfigIntValue;
class NativeClientFrameBufferPool;
class WekFrameBuffer;

class NativeClientBaseReceiveThread : public WekReceiveThread {
public:
    // The largest frame a control or video socket delivers.
    static constexpr int kMaxFrameSize = 8 * 1024 * 1024;
    // One progress line per this many data frames.
    static constexpr int kFramesPerLogLine = 120;
    // The shortest receive time-out used: a configured 0 would mean no time-out at all, and a
    // stop could then wait for ever.
    static constexpr int kMinTimeoutMs = 100;

    // Not started, no socket, the address "unconnected"; creates the "Client.Video." pair of
    // time-out settings when isVideo is set, else the "Client.Control." pair.
    explicit NativeClientBaseReceiveThread(bool isVideo);

    // Stops and joins the thread if it still runs. The socket is not touched.
    ~NativeClientBaseReceiveThread() override;

    // Keeps the socket (not owned) and logs "<name>: Added socket to <address> (<socket name>)";
    // true. A null socket ("<name>: Socket not defined") or a second one ("<name>: Socket
    // already there, (<present socket's name>)") is refused with an error line and false.
    bool addSocket(WekWebSocket* socket) override;

    // The thread body: the receive loop described above.
    void work() override;

    // The peer address of the added socket, or "unconnected".
    std::string getSocketAddress() const;

protected:
    // One data frame of `length` bytes in `buffer` (a control frame is NUL-terminated). The
    // control buffer is reused; a video handler that keeps the frame takes its pooled buffer
    // with takeFrameBuffer() and sets `buffer` to null.
    virtual void handleFrame(char*& buffer, int length) = 0;

    // Video only, during handleFrame: the pooled buffer holding the frame, which the caller then
    // owns (to give back to framePool()); null when the frame is in the overflow buffer.
    WekFrameBuffer* takeFrameBuffer();

    // The pool of the video frames' buffers (null for a control thread).
    const std::shared_ptr<NativeClientFrameBufferPool>& framePool() const { return m_framePool; }

    // The peer ended the connection: marks the controlling thread as stopping.
    virtual void sendControlingThreadShutdown() = 0;

    // The loop has ended, for whatever cause: tells the controlling thread.
    virtual void sendThreadIsShutdown() = 0;

private:
    // Receives one frame from `socket` into the control buffer or a video buffer (pooled, or the
    // overflow buffer); the result as WekWebSocket::receiveFrame gives it, `frame` where the
    // bytes are.
    int receive(WekWebSocket* socket, char* controlBuffer, char*& frame);

    // The setting's value, at least kMinTimeoutMs.
    static int timeoutOf(ConfigIntValue& setting);

    bool m_isVideo;
    std::string m_socketAddress;
    std::unique_ptr<ConfigIntValue> m_initialTimeout;
    std::unique_ptr<ConfigIntValue> m_receiveTimeout;
    // Video only: where the frames' buffers come from, the one the next frame goes into (null
    // until taken from the pool) and the one for frames no pooled buffer is left for.
    std::shared_ptr<NativeClientFrameBufferPool> m_framePool;
    WekFrameBuffer* m_frameBuffer = nullptr;
    std::unique_ptr<WekFrameBuffer> m_overflowBuffer;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTBASERECEIVETHREAD_H
