// NativeClientSender.h
//
// The control sender thread of a server connection: takes the outgoing control messages that any
// thread queues through the proxy (NativeClientDataFrameEvent, type 3) and writes each as one
// text frame on the server's control socket, in queue order. After the hand-over it is the only
// writer of that socket, so callers never wait on the network and frames never interleave.
//
//     auto* sender = new NativeClientSenderThread(proxy);      // name "<proxy> (Send)"
//     sender->addCtrlSocket(ctrlSocket);
//     sender->startThread(-1);
//     sender->addEvent(new NativeClientDataFrameEvent(msg.toString(), "Key event", false));
//     ...
//     sender->stopThread();                                    // before the socket is closed
//     delete sender;
//
// A failed write ends the sender and tells the owner once: a NativeClientSocketFailEvent (type 5,
// screen -1) for a short or refused write or a socket-library exception, a NativeClientErrorEvent
// ("Caught unspecified exception") for anything else. Messages queued after a failure are never
// sent; the queue deletes them. A message longer than one frame (8 MiB) is refused with an error
// line and the sender goes on. Log lines name a message by its type, length and description,
// never by its text (clipboard contents travel here).

#ifndef WEK_NATIVECLIENTSENDER_H
#define WEK_NATIVECLIENTSENDER_H

#include <atomic>
#include <string>

#include "WekEventThread.h"

namespace wek {

class NativeClientDataFrameEvent;
class NativeClientThreadOwner;
class WekWebSocket;

class NativeClientSenderThread : public WekEventThread {
public:
    // The longest text one frame carries.
    static constexpr int kMaxFrameSize = 8 * 1024 * 1024;
    // Send time-out of the control socket: a server that stops reading must not block the sender
    // (and the proxy's stop of it) for ever; a healthy one takes a control message at once.
    static constexpr int kSendTimeoutMs = 10000;

    // Not started; no socket. The name is the owner's name followed by " (Send)".
    explicit NativeClientSenderThread(NativeClientThreadOwner* proxy);

    // Stops and joins the thread if it still runs (as stopThread() does, waking a blocked write),
    // then deletes the queued messages unsent. Touches the socket only to wake such a write.
    ~NativeClientSenderThread() override;

    // Gives the sender its socket (not owned) and sets the socket's send time-out; true. When a
    // socket is set already, changes nothing and returns false. Call before startThread.
    bool addCtrlSocket(WekWebSocket* socket);

    // Stops and joins the sender: no further message is taken, and the one being written may
    // finish for a short grace time (200 ms). A write still on the socket after it is taken for
    // blocked on a peer that stopped reading and is woken by ending the connection, so the stop
    // never waits for the send time-out. Blocks until the thread has ended.
    void stopThread();
    using WekEventThread::stopThread;

    // The thread body: one message at a time until stopped or a write fails.
    void work() override;

private:
    // Writes one message; on failure tells the owner and marks this thread as stopping.
    void sendMessage(const NativeClientDataFrameEvent& event);

    // The failure text at critical level, one socket-fail event to the owner, stop.
    void reportSocketFailure(const std::string& text);

    NativeClientThreadOwner* m_proxy;
    WekWebSocket* m_ctrlSocket;
    std::string m_socketName;
    // Set while a write is on the socket; a stop then wakes it.
    std::atomic<bool> m_sending;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTSENDER_H
