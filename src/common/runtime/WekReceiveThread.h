// WekReceiveThread.h
//
// Base of a thread that reads one WebSocket. The socket is handed over with addSocket, before or
// after the start; it is not owned here and never used by this class. The subclass's receive
// loop ends when it sees stopRequested() (or the thread leaving the running state), at the latest
// when its current receive returns or times out.

#ifndef WEK_WEKRECEIVETHREAD_H
#define WEK_WEKRECEIVETHREAD_H

#include <atomic>

#include "WekMutex.h"
#include "WekThread.h"

namespace wek {

class WekWebSocket;

class WekReceiveThread : public WekThread {
public:
    // No socket, stop flag clear, not started; does not wait for a start signal.
    WekReceiveThread();

    // Stops and joins a running thread (as stopThread() does) before the object goes away.
    ~WekReceiveThread() override;

    using WekThread::stopThread;

    // Marks stopping, sets the stop flag and joins without limit: blocks until the receive loop
    // has noticed and returned.
    virtual void stopThread();

    // Keeps socket and returns true when none is set yet; otherwise keeps the old one and
    // returns false. Takes m_socketMutex.
    virtual bool addSocket(WekWebSocket* socket);

    // Whether stopThread() has been called.
    bool stopRequested() const { return m_stopRequested.load(); }

protected:
    WekWebSocket* m_socket;
    std::atomic<bool> m_stopRequested;
    // Guards m_socket for the subclass.
    WekMutex m_socketMutex;
};

}  // namespace wek

#endif  // WEK_WEKRECEIVETHREAD_H
