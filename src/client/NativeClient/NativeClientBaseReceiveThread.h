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
// every frame; a video frame into an array of its own size (at most the largest frame), which
// the video thread hands on without a copy.

#ifndef WEK_NATIVECLIENTBASERECEIVETHREAD_H
#define WEK_NATIVECLIENTBASERECEIVETHREAD_H

#include <cstdint>
#include <memory>
#include <string>

#include "WekReceiveThread.h"

namespace wek {

class ConfigIntValue;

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
    // One data frame of `length` bytes in `buffer` (a control frame is NUL-terminated). A
    // handler that keeps the buffer sets `buffer` to null and owns it from then on (video
    // frames only; the control buffer is reused).
    virtual void handleFrame(char*& buffer, int length) = 0;

    // The peer ended the connection: marks the controlling thread as stopping.
    virtual void sendControlingThreadShutdown() = 0;

    // The loop has ended, for whatever cause: tells the controlling thread.
    virtual void sendThreadIsShutdown() = 0;

private:
    // Receives one frame from `socket` into the control buffer or a new video array; the result
    // as WekWebSocket::receiveFrame gives it.
    int receive(WekWebSocket* socket, char* controlBuffer, std::unique_ptr<char[]>& videoFrame);

    // The setting's value, at least kMinTimeoutMs.
    static int timeoutOf(ConfigIntValue& setting);

    bool m_isVideo;
    std::string m_socketAddress;
    std::unique_ptr<ConfigIntValue> m_initialTimeout;
    std::unique_ptr<ConfigIntValue> m_receiveTimeout;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTBASERECEIVETHREAD_H
