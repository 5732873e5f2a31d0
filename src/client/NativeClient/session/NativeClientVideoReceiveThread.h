// NativeClientVideoReceiveThread.h
//
// Receive thread of a screen's video socket, one per screen session. Each frame arrives in a
// buffer of the thread's frame pool and goes, without a copy, to the session's decoder thread as
// a NativeClientVideoFrameEvent (which holds the buffer from then on and gives it back to the
// pool when the decoder releases it, or when a full queue refuses it). While the session has no
// decoder a frame is dropped. Per frame nothing is allocated once the pool's buffers in use have
// grown to the stream's largest frames (events and queue nodes are recycled too).
// When the loop ends it posts a NativeClientScreenSessionFinishedEvent "VideoReceiver failed"
// with the session's screen id; when the peer closed the connection it first marks the session
// as stopping.

#ifndef WEK_NATIVECLIENTVIDEORECEIVETHREAD_H
#define WEK_NATIVECLIENTVIDEORECEIVETHREAD_H

#include "NativeClientBaseReceiveThread.h"

namespace wek {

class NativeClientVideoOwner;

class NativeClientVideoReceiveThread : public NativeClientBaseReceiveThread {
public:
    // Reason of the session-finished event this thread posts when it ends.
    static const char* const kEndReason;

    // The name is the session's name followed by " (Video-Revr)"; logs "<name>: created". Not
    // started.
    explicit NativeClientVideoReceiveThread(NativeClientVideoOwner* session);

    // Stops and joins the thread if it still runs (its body calls this class's operations).
    ~NativeClientVideoReceiveThread() override;

protected:
    // Under the session's decoder mutex: hands the frame to the decoder, if there is one.
    void handleFrame(char*& buffer, int length) override;
    void sendControlingThreadShutdown() override;
    void sendThreadIsShutdown() override;

private:
    NativeClientVideoOwner* m_session;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTVIDEORECEIVETHREAD_H
