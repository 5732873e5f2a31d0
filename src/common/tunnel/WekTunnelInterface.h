// WekTunnelInterface.h
//
// The engine of one port tunnel: a worker thread that owns the tunnel's WebSocket to the server
// (the peer) and every local TCP connection forwarded over it, and runs one readiness loop over
// all of them, moving bytes between each local socket and the peer in the packets of
// TunnelPacket.h. The two kinds (WekTunnelServerInterface, WekTunnelClientInterface) differ in
// who opens the connections: the peer (an OPEN packet, connected here to 127.0.0.1 at the local
// port) or a local listener (handed in with addConnection and announced to the peer).
//
// The loop waits on no single socket (but for the local connect an OPEN asks for, at most
// kLocalConnectTimeoutMs). Frames for the peer are queued and written as far as it takes them,
// and the peer is read whenever it has bytes, also while frames of ours wait (two ends that send
// to each other at once both go on reading); the PINGs read in a pass are answered by one PONG
// with the latest payload, written with the pass's other frames, and control frames and
// fragments of messages count toward a pass by their bytes (kMaxControlBytesPerPass), packets by
// number (kMaxFramesPerPass), so a peer that floods control frames neither buries the packets
// behind them nor holds up the rest. While a frame waits, no local socket is read: the local senders wait in
// their own socket buffers. Bytes from the peer that a local socket does not take at once wait in that
// connection's own queue, and TunnelHoldRules (its header holds the rules) decides when they hold
// back the reading of the peer and which connection is given up: held back, the peer is still
// read by as many bytes as the local programs took (a frame a part at a time), so a slow reader
// sets the pace of the whole tunnel and the other end's frames keep moving at that pace, and the
// waiting bytes stay within kMaxLocalQueuedTotal, one packet, the read-ahead of the programs'
// own reads (kMaxReadAheadTotal) and the far end's steps (kMaxStepAheadTotal; TunnelReadCredit.h
// holds the accounting and its invariant; TcpReceiveWindow.h what the kernel does meanwhile). A program that
// reads is never given up; one that reads nothing is. A connection given up has its waiting bytes dropped,
// its close announced to the peer (CLOSE) and its socket reset (SO_LINGER 0), so its program sees an error,
// never a clean end of a cut stream; the log line gives the count of bytes dropped. A connection closed with
// nothing dropped (a CLOSE from the peer after all its bytes were written, its local end shut down) ends with
// FIN after its last byte. The tunnel carries on. Memory stays bounded: one receive buffer, one local read
// buffer, the waiting frame, at most kMaxQueuedPackets small packets and the local queues' bytes
// (kMaxLocalQueuedTotal, one packet, kMaxReadAheadTotal and kMaxStepAheadTotal: 41 MiB). Each connection's
// bytes keep their order: its packets leave in the order they were made, and a CLOSE from the peer closes its
// local socket only after the bytes before it were written.
//
// Life: the subclass starts the thread. The tunnel ends itself ("collapses") when the peer
// connection ends or fails (a CLOSE frame, the end of the stream, a receive or send failure, a
// packet longer than kTunnelMaxPacket, a peer that takes nothing of our frames for
// peerSendStallMs or leaves a frame half-way for peerStallMs of TunnelTimeLimits): the thread
// state becomes stopping, then work returned; nobody is told. The owner reads the state
// (getState() & THREAD_MASK_STOP_OR_DONE) and deletes the tunnel. Local sockets stay open until
// the deletion, which resets every local connection that neither end had closed (": Tunnel
// ended, resetting <n> open local connections") and those with bytes still waiting for them, so
// that no program takes a cut stream for a whole one; one the peer had closed ends after its last
// byte. No local connection ends the tunnel. No exception leaves the loop.
//
// Threads: the tunnel's thread runs work(); a client tunnel's listener calls addConnection; the
// owner constructs, may call stopThread, and deletes. The connection-list mutex guards only the
// queues of addConnection and removeConnection; queuing also ends the loop's current wait, so a
// new connection is announced at once. Deleting wakes the loop, ends a socket call in progress,
// and returns within one wait (kWaitMs) plus the current pass.
//
// Log lines begin with the thread name (the tunnel id), use the component VH and never show a
// payload byte.

#ifndef WEK_WEKTUNNELINTERFACE_H
#define WEK_WEKTUNNELINTERFACE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "NonBlockingWebSocket.h"
#include "Poco/Net/Socket.h"
#include "Poco/Clock.h"
#include "Poco/Net/StreamSocket.h"
#include "TunnelHoldRules.h"
#include "TunnelIOWaker.h"
#include "TunnelLocalEndGuard.h"
#include "TunnelPacket.h"
#include "TcpReceiveWindow.h"
#include "TunnelReadCredit.h"
#include "TunnelTimeLimits.h"
#include "WekMutex.h"
#include "WekThread.h"
#include "WekTunnelConnection.h"
#include "WekWebSocket.h"

namespace wek {

class WekTunnelInterface : public WekThread {
public:
    // Tunnel kinds (m_kind).
    static constexpr int kKindClient = 0;  // connections accepted by a local listener
    static constexpr int kKindServer = 1;  // connections opened by the peer

    // Longest readiness wait of one pass: bounds how long a stop request or a queued addition
    // waits.
    static constexpr int kWaitMs = 125;
    // Longest wait for a local connect asked for by the peer (a loopback connect is immediate or
    // refused).
    static constexpr int kLocalConnectTimeoutMs = 25;
    // How often what waits for the local sockets is written without a sign of writability: a
    // socket shows itself writable only once a good part of its buffer is free, and a slow reader
    // frees it in small steps, which move the peer too (see TunnelHoldRules).
    static constexpr int kLocalProbeMs = kWaitMs;
    // A local socket that took nothing for this long has its program looked at (its own socket's
    // receive queue), and then at most this often: a busy tunnel pays nothing for it, a slow one
    // one small kernel request a connection four times a second.
    static constexpr int kProgramLookAfterMs = 250;
    static constexpr int kProgramLookEveryMs = 250;
    // Packets that may wait for the peer before the peer is no longer read: only a peer that asks
    // for answers (opens, to be refused with closes) without taking them comes near it.
    static constexpr std::size_t kMaxQueuedPackets = 256;
    // Packets taken from the peer in one pass at most, so that the local sockets and the writes
    // to the peer get their turn under a steady stream.
    static constexpr int kMaxFramesPerPass = 16;
    // Bytes of control frames and message fragments taken from the peer in one pass at most
    // (each counted as kMinFrameBytes at least): thousands of small PINGs, a millisecond or two
    // of reading, so that the packets behind a flood of them are reached within a few passes
    // while the flood still cannot keep the loop in one pass.
    static constexpr std::uint64_t kMaxControlBytesPerPass = 64 * 1024;
    static constexpr std::uint64_t kMinFrameBytes = 2;
    // Bytes from the peer that may wait for one local connection before the peer is held back
    // (while no other connection waits): two of the largest packets, so a reader that keeps up
    // never comes near it, and one that stopped holds only this much (its socket buffers hold
    // more before).
    static constexpr std::size_t kMaxLocalQueued = 2 * kTunnelMaxPayload;
    // The same for all local connections of the tunnel together, whoever waits: bounds the memory
    // of a tunnel whose many connections all read slowly or stopped.
    static constexpr std::size_t kMaxLocalQueuedTotal = 16 * kTunnelMaxPayload;
    // How far past those bounds the peer may be read for a program's own reads while its socket
    // takes nothing (the kernel opens a shut window to it again only once a sixteenth of the
    // program's receive buffer is free, 2 MiB of the largest buffer it grows to here): repaid as
    // the socket takes bytes (TunnelReadCredit). For one connection, and for all together.
    static constexpr std::size_t kMaxReadAhead = 4 * kTunnelMaxPayload;
    static constexpr std::size_t kMaxReadAheadTotal = 8 * kTunnelMaxPayload;
    // Live local connections one server-kind tunnel keeps at most: each holds a descriptor, and
    // a peer that opens without end must not take every descriptor of the process (its other
    // sockets, files and display connection). An OPEN beyond it is answered with CLOSE, as a
    // refused local connect is. Far above what one USB server needs.
    static constexpr std::size_t kMaxLocalConnections = 256;
    // Receive buffer of the peer connection (the system doubles it for its own bookkeeping). While
    // the peer is held back for a slow local program, TCP opens the window to the other end again
    // only once about a sixteenth of this buffer is free, and the other end sees its frames move
    // only then: a buffer left to grow by itself (up to 32 MiB here) would keep it waiting for
    // minutes at a slow reader's pace, past its limit for a peer that takes nothing. Ample for
    // loopback and for the links a tunnel crosses.
    static constexpr int kPeerReceiveBufferBytes = 2 * 1024 * 1024;
    // The far end sends in steps of its segment buffers (64 KiB on loopback) and sees progress
    // only once a whole step was taken: 64 s at 1 KiB/s, past its limit for a peer that takes
    // nothing (60 s, as peerSendStallMs here). While the peer is held back and nothing arrived
    // from it for 1 / kPeerStepDivisor of that limit though the programs took bytes, it is let on
    // by a segment ahead of them, and by another each time the last was read while still nothing
    // arrived (the socket frees memory only as a whole received buffer is read, and one holds
    // several segments once the kernel has merged them: 250 KiB and more), out of
    // kMaxStepAheadTotal for the hold (TunnelReadCredit). Only programs slower than such a buffer
    // in that time spend it: at 1 to 8 KiB/s about 0.5 - 1.3 MiB a minute (see the README).
    static constexpr int kPeerStepDivisor = 3;
    // How often a held-back peer is looked at for that.
    static constexpr int kPeerStepEveryMs = 500;
    static constexpr std::size_t kMaxStepAheadTotal = 16 * kTunnelMaxPayload;
    // Lowest and highest TCP port a tunnel connects to or listens on.
    static constexpr int kMinPort = 1;
    static constexpr int kMaxPort = 65535;

    // Builds the unstarted thread named `threadName`, takes ownership of `webSocket` (which may be
    // null only in tests of the unstarted state) and sets its send and receive time-outs to
    // the peer's stall limit. `name` is kept (the owner passes the session's client id).
    WekTunnelInterface(std::string name, std::string threadName, int kind, int localPort,
                       WekWebSocket* webSocket, const TunnelTimeLimits& limits = TunnelTimeLimits());

    // Stops the loop, ends a socket call in progress, joins the thread (no limit; it returns within
    // one wait plus the current pass), destroys every connection record (logging its counters,
    // closing its socket: with a reset when bytes for it were dropped), closes the WebSocket with its closing
    // handshake and deletes it. Never throws.
    ~WekTunnelInterface() override;

    // Takes ownership of `connection`. While the thread is starting or running it is queued
    // (": Scheduling connection <id> to be added") and the loop announces it with an OPEN packet
    // before it watches its socket; otherwise it is destroyed at once, its socket reset (": Shutting
    // down, not scheduling connection <id> to be added"). Any thread.
    void addConnection(WekTunnelConnection* connection);

    // While starting or running: queues the close of the connection with `id` for the start of
    // the next pass (nothing is sent to the peer). Otherwise only logs. Any thread.
    void removeConnection(unsigned int id);

    // Sends the header-only packet {kind, id} to the peer (tunnel thread only). A send that fails
    // logs ": Can't send packet to peer, exiting ..." at error level and collapses the tunnel.
    void sendPeerUpdate(int kind, int id);

    // The loop; run on the tunnel's thread.
    void work() override;

    const std::string& getTunnelName() const { return m_tunnelName; }
    int getKind() const { return m_kind; }
    // Bytes from the peer that wait for the local programs now (as of the last pass), and the
    // most that ever waited at once. Any thread.
    std::size_t heldBytes() const { return m_heldNow.load(std::memory_order_relaxed); }
    std::size_t heldBytesPeak() const { return m_heldPeak.load(std::memory_order_relaxed); }
    // The longest time frames of ours waited for the peer to take any byte of them (ms), as the
    // peer's stall limit judges it. Any thread.
    long long peerSendWaitPeakMs() const { return m_peerSendWaitPeakMs.load(std::memory_order_relaxed); }
    int getLocalPort() const { return m_localPort; }

    // Whether `port` is a TCP port a tunnel may use (kMinPort to kMaxPort).
    static bool isUsablePort(int port) { return port >= kMinPort && port <= kMaxPort; }

protected:
    // The first half of the deletion, for the destructor of the concrete tunnel (the thread must
    // end before the object stops being that class): logs ": WekTunnelInterface getting deleted",
    // stops the loop, wakes it, ends a socket call in progress, and joins the thread. Later calls do
    // nothing.
    void endLoop();

    // For a subclass, before it starts the thread: the guard every connection the peer opens is
    // put to (none: every one is used).
    void setLocalEndGuard(std::shared_ptr<TunnelLocalEndGuard> guard) { m_localEndGuard = std::move(guard); }

    // For a subclass that cannot start: logs nothing, closes the WebSocket (closing handshake,
    // errors dropped) and sets the state stopping without starting the thread, so the owner
    // deletes the tunnel after its next check.
    void abandonStart();

private:
    using ConnectionList = std::list<std::unique_ptr<WekTunnelConnection>>;

    // One pass of the loop; false when the loop is to end.
    void runPass(char* buffer, char* localBuffer);
    // Steps of a pass.
    void applyQueuedChanges();
    // Reads the peer's frames of one pass, then writes what they made us send. False when the
    // pass must end at once.
    bool handlePeerReadable(char* buffer);
    // The reading part of it (false: the tunnel collapses).
    bool readPeerFrames(char* buffer);
    void handlePeerPacket(const char* packet, int length);
    void handlePeerOpen(std::uint32_t id);
    // Whether the guard (if any) lets the tunnel connect to, or use, its local end; a refusal is
    // logged (the guard's exception counts as one).
    bool guardAllowsConnect(std::uint32_t id);
    bool guardAllowsUse(std::uint32_t id, const Poco::Net::StreamSocket& socket);
    // The guard's answer `ask` (an exception counts as a refusal), the refusal logged.
    bool guardAnswer(std::uint32_t id, const std::function<bool()>& ask);
    void handlePeerData(std::uint32_t id, const char* payload, int length);
    void handlePeerClose(std::uint32_t id);
    void handleLocalReadable(WekTunnelConnection& connection, char* buffer);

    // Announces the close of `connection` to the peer (unless it is closing already): nothing
    // more is sent for it, and it is dropped at the start of a pass once the bytes already
    // waiting for its socket are written.
    void closeLocal(WekTunnelConnection& connection);
    // The same, the waiting bytes dropped: the local end is given up.
    void giveUpLocal(WekTunnelConnection& connection);
    // Queues one packet for the peer (written as far as the peer takes it now); false (and the
    // tunnel collapsing) when the connection cannot take it.
    bool sendToPeer(const char* data, int length);
    // Writes what waits for the peer as far as it takes it; a failure logs ": Can't send packet
    // to peer, exiting ..." at error level and collapses the tunnel.
    void flushPeer();
    // After a failed send: no more sends, the tunnel collapses.
    void failPeerSend();
    // After a call that may have queued a frame for the peer (a PONG too): a wait that begins now
    // is timed from now.
    void noteQueuedForPeer(bool peerWasIdle);
    // Collapses the tunnel when the peer stalled (see TunnelTimeLimits); false then. A peer that
    // took nothing of our frames is logged as a failed send, at error level too.
    bool checkPeerStalls();

    // Local connections (WekTunnelInterfaceLocal.cpp).
    // Hands a payload from the peer to the local socket without waiting: what it does not take
    // now waits in the connection's queue. False when the socket failed.
    bool deliverLocal(WekTunnelConnection& connection, const char* data, int length);
    // Writes what waits for the local socket as far as it takes it now; false when it failed.
    bool flushLocal(WekTunnelConnection& connection);
    // One write to the local socket without waiting, of bytes that waited for it (fromQueue) or
    // came from the peer just now: the bytes it took (0: none now), or -1 after a failure
    // (logged).
    long sendLocal(WekTunnelConnection& connection, const char* data, std::size_t length, bool fromQueue);
    // A record leaves the tunnel: its waiting bytes and its account are forgotten.
    void forgetRecord(WekTunnelConnection& connection);
    // Looks at the programs of connections whose sockets took nothing for kProgramLookAfterMs
    // (each at most every kProgramLookEveryMs): one seen reading counts as reading, and, while
    // the peer is held back, the peer may be read by as much as it read.
    void lookAtPrograms();
    // Looks at the program of `connection` now (see lookAtPrograms).
    void lookAtProgram(WekTunnelConnection& connection);
    // Writes to, and looks at the program of, every connection the rules may give up now.
    void refreshBeforeJudging();
    // Every kLocalProbeMs: writes what waits for each local socket as far as it takes it, also
    // when the socket does not show itself writable.
    void probeLocalQueues();
    // Lets TunnelHoldRules decide: gives up the connections it names and holds back the reading
    // of the peer, or lets it go.
    void applyHoldRules();
    void setPeerHeld(bool held);
    // While the peer is held back: lets it on by a step when it waited long (see
    // kPeerStepDivisor).
    void stepPeerAhead();
    // Whether the peer may be read now, by how many bytes at most, and that it was read by `bytes`.
    bool peerReadAllowed() const;
    std::uint64_t peerReadLimit() const;
    void notePeerRead(std::uint64_t bytes);
    // The wait of a pass: kWaitMs, or less when the hold rules are due sooner.
    int passWaitMs() const;
    // Cuts (reset) every local connection whose close was neither announced nor received, and
    // those handed in and not yet announced, logging their number once; then destroys every
    // record. After the join.
    void destroyRecords();
    // Sets the state stopping (the loop ends after this pass).
    void collapse();

    WekTunnelConnection* findActive(std::uint32_t id);
    WekTunnelConnection* findBySocket(const Poco::Net::Socket& socket);
    std::string peerHost() const;
    // Makes the current wait of the loop return at once (any thread); drained by the loop.
    void wakeLoop();
    void drainWake();

    std::string m_tunnelName;
    int m_kind;
    int m_localPort;
    WekWebSocket* m_webSocket;
    TunnelIOWaker m_waker;
    // A connected pair of local sockets: a byte written to the second makes the first readable,
    // so a queued connection or a stop does not wait for the end of the current wait.
    Poco::Net::StreamSocket m_wakeReader;
    Poco::Net::StreamSocket m_wakeWriter;
    bool m_hasWake = false;
    bool m_loopEnded = false;
    // The peer connection driven without blocking (tunnel thread, during work only).
    std::unique_ptr<NonBlockingWebSocket> m_peer;
    // Last sign that the peer takes our frames, or sends its own.
    // (A steady clock: a jump of the wall clock must not look like a stall.)
    Poco::Clock m_sendProgress;
    Poco::Clock m_receiveProgress;
    const TunnelTimeLimits m_limits;
    // What the local sockets took and their programs read, the bytes waiting for them and the
    // held-back peer's credit (tunnel thread only); what heldBytes() and heldBytesPeak() tell
    // other threads of the waiting bytes.
    TunnelReadCredit m_credit;
    std::atomic<std::size_t> m_heldNow{0};
    std::atomic<std::size_t> m_heldPeak{0};
    std::atomic<long long> m_peerSendWaitPeakMs{0};
    // The receive side of the peer socket (tunnel thread, during work only), when it was last
    // looked at for a step, the bytes that had arrived from the peer when it last sent any, and
    // the credit granted then.
    std::unique_ptr<TcpReceiveWindow> m_peerWindow;
    Poco::Clock m_stepJudged;
    long long m_peerArrived = -1;
    std::uint64_t m_grantedAtArrival = 0;
    Poco::Clock m_peerArrivedAt;
    // Decides who holds back the peer and who is given up; what it was last shown (reused), and
    // when it is due again (steady clock, us), or at once after a bound was reached.
    TunnelHoldRules m_holdRules;
    std::vector<TunnelHoldRules::Connection> m_holdView;
    std::vector<WekTunnelConnection*> m_holdRecords;
    Poco::Clock::ClockVal m_holdRulesDueAt = 0;
    bool m_holdRulesDue = false;
    // When the local queues were last written without a sign of writability.
    Poco::Clock m_localProbed;
    // Which ready local socket is read first in the next pass.
    std::size_t m_localTurn = 0;
    // Set once a send to the peer failed: the connection may hold part of a frame.
    bool m_peerSendFailed = false;
    // Set when the peer connection is out of step (a frame cut off half-way, a broken frame from
    // the peer): it is closed without the closing handshake. Written by the tunnel thread, read
    // by the destructor after the join.
    bool m_peerOutOfStep = false;
    // Judges the local end of each connection the peer opens (set before the thread starts).
    std::shared_ptr<TunnelLocalEndGuard> m_localEndGuard;
    // Set while OPENs are refused at kMaxLocalConnections, so that a peer that keeps opening
    // gets one warning line, not one per packet (tunnel thread only).
    bool m_refusingOpens = false;

    // Active connections, newest in front (tunnel thread only while it lives).
    ConnectionList m_connections;
    // Guards the two queues only.
    WekMutex m_connectionMutex;
    std::deque<std::unique_ptr<WekTunnelConnection>> m_connectionsToAdd;
    std::deque<std::uint32_t> m_connectionsToRemove;
};

}  // namespace wek

#endif  // WEK_WEKTUNNELINTERFACE_H
