// WekTunnelInterface.cpp

#include "WekTunnelInterface.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>

#include <pthread.h>

#include "Poco/Error.h"
#include "Poco/Exception.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Net/StreamSocketImpl.h"
#include "Poco/Timespan.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekScopedLock.h"

namespace wek {

namespace {

// Text of the calling thread's last system error, for log lines.
std::string lastErrorText() {
    return Poco::Error::getMessage(errno);
}

Poco::Timespan millis(int ms) {
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(ms) * 1000);
}

// A send to a connection the other end has closed must fail with EPIPE, not end the process:
// block the signal for the tunnel's thread (it is directed at the thread that sent).
void blockBrokenPipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

// Every tunnel line: the thread name, then the text; debug level under the component VH.
#define TUNNEL_LOG(level, streamExpr) WEK_LOG_COMP(level, WEK_COMP_VH, m_name << streamExpr)

WekTunnelInterface::WekTunnelInterface(std::string name, std::string threadName, int kind, int localPort,
                                       WekWebSocket* webSocket, const TunnelTimeLimits& limits)
    : WekThread(false),
      m_tunnelName(std::move(name)),
      m_kind(kind),
      m_localPort(localPort),
      m_webSocket(webSocket),
      m_waker(webSocket),
      m_limits(limits),
      m_credit(kMaxReadAhead, kMaxReadAheadTotal, kMaxStepAheadTotal),
      m_holdRules(limits, kMaxLocalQueued, kMaxLocalQueuedTotal) {
    setName(std::move(threadName));
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) == 0) {
        m_wakeReader = Poco::Net::StreamSocket(new Poco::Net::StreamSocketImpl(pair[0]));
        m_wakeWriter = Poco::Net::StreamSocket(new Poco::Net::StreamSocketImpl(pair[1]));
        m_hasWake = true;
    }
    if (m_webSocket != nullptr) {
        try {
            m_webSocket->setSendTimeout(m_limits.peerStallMs);
            m_webSocket->setReceiveTimeout(m_limits.peerStallMs);
        } catch (const Poco::Exception& e) {
            TUNNEL_LOG(WEK_LOG_ERROR, ": Can't set the peer's time-outs: " << e.displayText());
        }
        try {
            m_webSocket->getSocket()->setReceiveBufferSize(kPeerReceiveBufferBytes);
        } catch (const Poco::Exception& e) {
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Can't set the peer's receive buffer: " << e.displayText());
        }
    }
}

void WekTunnelInterface::endLoop() {
    if (m_loopEnded) return;
    m_loopEnded = true;
    TUNNEL_LOG(WEK_LOG_DEBUG, ": WekTunnelInterface getting deleted");
    if (getState() & THREAD_MASK_STARTING_OR_RUNNING) stopThread(false, false);
    wakeLoop();
    // A socket call in progress ends now, and no new one starts.
    m_waker.wake();
    if (isStarted()) joinThread(-1, false);
}

WekTunnelInterface::~WekTunnelInterface() {
    try {
        endLoop();
        {
            WekScopedLock lock(&m_connectionMutex);
            m_connectionsToRemove.clear();
        }
        destroyRecords();
        if (m_webSocket != nullptr) {
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Shutting down tunnel connection to " << peerHost());
            try {
                m_webSocket->close(m_peerOutOfStep);
            } catch (...) {
                // A broken connection cannot take the closing handshake; the wrapper closes it.
            }
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Peer socket is shutdown");
            delete m_webSocket;
            m_webSocket = nullptr;
        }
    } catch (...) {
        // Nothing may leave a destructor.
    }
}

void WekTunnelInterface::destroyRecords() {
    // A connection neither end closed is cut short: its program must see an error, never a clean
    // end of a stream whose rest (still on the way, or never sent) it will not get.
    std::size_t cut = 0;
    for (const auto& record : m_connections) {
        if (record->m_closing || record->isCut()) continue;
        record->cut();
        ++cut;
    }
    WekScopedLock lock(&m_connectionMutex);
    for (const auto& record : m_connectionsToAdd) {
        if (record->isCut()) continue;
        record->cut();
        ++cut;
    }
    if (cut > 0) TUNNEL_LOG(WEK_LOG_DEBUG, ": Tunnel ended, resetting " << cut << " open local connections");
    while (!m_connections.empty()) m_connections.pop_front();
    while (!m_connectionsToAdd.empty()) m_connectionsToAdd.pop_front();
}

void WekTunnelInterface::abandonStart() {
    if (m_webSocket != nullptr) {
        try {
            m_webSocket->close(false);
        } catch (...) {
        }
    }
    prepareStopThread();
}

void WekTunnelInterface::addConnection(WekTunnelConnection* connection) {
    std::unique_ptr<WekTunnelConnection> record(connection);
    if (!record) return;
    WekScopedLock lock(&m_connectionMutex);
    if (getState() & THREAD_MASK_STARTING_OR_RUNNING) {
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Scheduling connection " << record->m_id << " to be added");
        m_connectionsToAdd.push_back(std::move(record));
        wakeLoop();
    } else {
        TUNNEL_LOG(WEK_LOG_DEBUG,
                   ": Shutting down, not scheduling connection " << record->m_id << " to be added");
        // Never carried: a reset, not a clean end.
        record->cut();
    }
}

void WekTunnelInterface::removeConnection(unsigned int id) {
    WekScopedLock lock(&m_connectionMutex);
    if (getState() & THREAD_MASK_STARTING_OR_RUNNING) {
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Scheduling connection " << id << " to be removed");
        m_connectionsToRemove.push_back(id);
        wakeLoop();
    } else {
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Shutting down, not scheduling connection " << id << " to be removed");
    }
}

void WekTunnelInterface::collapse() {
    requestStopState();
}

void WekTunnelInterface::wakeLoop() {
    if (!m_hasWake) return;
    const char byte = 1;
    // A full pair already holds a wake: nothing lost.
    (void)::send(m_wakeWriter.impl()->sockfd(), &byte, 1, MSG_NOSIGNAL);
}

void WekTunnelInterface::drainWake() {
    char bytes[64];
    while (::recv(m_wakeReader.impl()->sockfd(), bytes, sizeof bytes, 0) > 0) {
    }
}

void WekTunnelInterface::giveUpLocal(WekTunnelConnection& connection) {
    const bool first = !connection.isCut();
    const std::uint64_t dropped = connection.cut();
    m_credit.dropped(static_cast<std::size_t>(dropped));
    if (first || dropped > 0)
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Giving up local connection "
                                      << connection.m_id << ", " << dropped
                                      << " bytes waiting for it dropped, resetting it");
    closeLocal(connection);
}

void WekTunnelInterface::closeLocal(WekTunnelConnection& connection) {
    if (connection.m_closing) return;
    connection.m_closing = true;
    TUNNEL_LOG(WEK_LOG_DEBUG, ": Scheduling connection " << connection.m_id << " to be removed");
    sendPeerUpdate(TUNNEL_CLOSE, static_cast<int>(connection.m_id));
}

WekTunnelConnection* WekTunnelInterface::findActive(std::uint32_t id) {
    for (auto& record : m_connections)
        if (record->m_id == id && !record->m_closing) return record.get();
    return nullptr;
}

WekTunnelConnection* WekTunnelInterface::findBySocket(const Poco::Net::Socket& socket) {
    for (auto& record : m_connections)
        if (record->m_socket == socket) return record.get();
    return nullptr;
}

std::string WekTunnelInterface::peerHost() const {
    return m_webSocket != nullptr ? m_webSocket->getPeerHost() : std::string();
}

void WekTunnelInterface::work() {
    TUNNEL_LOG(WEK_LOG_DEBUG, ": Started tunnel interface");
    blockBrokenPipeSignal();
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<char[]> localBuffer;
    if (m_webSocket == nullptr) {
        TUNNEL_LOG(WEK_LOG_ERROR, ": No connection to the peer, exiting ...");
        collapse();
    } else {
        try {
            buffer.reset(new char[kTunnelReceiveCapacity]);
            localBuffer.reset(new char[kTunnelMaxPacket]);
            m_peer.reset(new NonBlockingWebSocket(*m_webSocket));
            m_peerWindow.reset(new TcpReceiveWindow(m_webSocket->getSocket()->impl()->sockfd()));
        } catch (const std::bad_alloc&) {
            TUNNEL_LOG(WEK_LOG_ERROR, ": No memory for the tunnel buffer, exiting ...");
            buffer.reset();
            collapse();
        } catch (const Poco::Exception& e) {
            TUNNEL_LOG(WEK_LOG_ERROR, ": Can't use the connection to the peer: " << e.displayText());
            buffer.reset();
            collapse();
        }
    }
    m_sendProgress.update();
    m_receiveProgress.update();
    while (buffer && m_peer && (getState() & THREAD_MASK_RUNNING)) {
        try {
            runPass(buffer.get(), localBuffer.get());
        } catch (const Poco::Exception& e) {
            TUNNEL_LOG(WEK_LOG_ERROR, ": Unexpected error, exiting: " << e.displayText());
            collapse();
        } catch (const std::exception& e) {
            TUNNEL_LOG(WEK_LOG_ERROR, ": Unexpected error, exiting: " << e.what());
            collapse();
        } catch (...) {
            TUNNEL_LOG(WEK_LOG_ERROR, ": Unexpected error, exiting");
            collapse();
        }
    }
    buffer.reset();
    if (m_peer) {
        // A frame cut off half-way leaves no room for the closing handshake.
        if (m_peer->frameHalfSent()) m_peerOutOfStep = true;
        m_peer.reset();
    }
    TUNNEL_LOG(WEK_LOG_DEBUG, ": Shutdown done");
}

void WekTunnelInterface::applyQueuedChanges() {
    // Connections whose close was announced or received go first, once their local socket has
    // the bytes that came before the close.
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if ((*it)->m_closing && (*it)->m_toLocal.empty()) {
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Removing connection " << (*it)->m_id);
            forgetRecord(**it);
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
    WekScopedLock lock(&m_connectionMutex);
    while (!m_connectionsToRemove.empty()) {
        const std::uint32_t id = m_connectionsToRemove.front();
        m_connectionsToRemove.pop_front();
        auto it = std::find_if(m_connections.begin(), m_connections.end(),
                               [id](const std::unique_ptr<WekTunnelConnection>& r) { return r->m_id == id; });
        if (it != m_connections.end()) {
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Removing connection " << id);
            forgetRecord(**it);
            m_connections.erase(it);
        }
    }
    while (!m_connectionsToAdd.empty()) {
        std::unique_ptr<WekTunnelConnection> record = std::move(m_connectionsToAdd.front());
        m_connectionsToAdd.pop_front();
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Adding connection " << record->m_id);
        try {
            record->m_socket.setNoDelay(true);
        } catch (const Poco::Exception& e) {
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Can't set socket options of connection " << record->m_id << ": "
                                                                                  << e.displayText());
        }
        // The open packet goes out before the socket is first watched, so it precedes all data.
        sendPeerUpdate(TUNNEL_OPEN, static_cast<int>(record->m_id));
        m_connections.push_front(std::move(record));
    }
}

void WekTunnelInterface::runPass(char* buffer, char* localBuffer) {
    applyQueuedChanges();
    flushPeer();
    if (getState() & THREAD_MASK_STOP_OR_DONE) return;
    applyHoldRules();

    // While a frame waits for the peer, no local socket is read (each read would make another
    // frame): the local senders wait in their socket buffers. The peer is read all the same, so
    // that a peer whose own frames wait for us can go on; only a peer that sends requests for
    // answers without taking them is held back at kMaxQueuedPackets, and the bytes local
    // connections have not taken hold it back at their bounds (then it is read only as far as
    // the local sockets took bytes).
    const bool sending = m_peer->hasQueued();
    const bool readPeer = m_peer->queuedFrames() < kMaxQueuedPackets && peerReadAllowed();
    // A frame of the peer's that we do not read, or read only at the local pace, is not stalled.
    if (!readPeer || m_credit.isHeld()) m_receiveProgress.update();
    const Poco::Net::Socket peer = *m_webSocket->getSocket();
    Poco::Net::Socket::SocketList readList;
    Poco::Net::Socket::SocketList writeList;
    Poco::Net::Socket::SocketList exceptList;
    if (readPeer) readList.push_back(peer);
    if (sending) writeList.push_back(peer);
    exceptList.push_back(peer);
    if (m_hasWake) readList.push_back(m_wakeReader);
    for (const auto& record : m_connections) {
        // A closed connection still gets the bytes that came before its close, and what its local
        // end sends meanwhile is read (and dropped), so that it never waits on us to take them.
        const bool waiting = !record->m_toLocal.empty();
        if (record->m_closing && !waiting) continue;
        if (waiting) writeList.push_back(record->m_socket);
        if (!record->m_localEnded && (record->m_closing || !sending)) readList.push_back(record->m_socket);
        exceptList.push_back(record->m_socket);
    }

    // Bytes the TLS layer (or the WebSocket's own buffer) already holds never make the socket
    // readable again: take them without waiting.
    const bool peerPending = readPeer && m_peer->hasBufferedInput();

    int ready = 0;
    try {
        ready = Poco::Net::Socket::select(readList, writeList, exceptList,
                                          millis(peerPending ? 0 : passWaitMs()));
    } catch (const Poco::Exception& e) {
        if (getState() & THREAD_MASK_STOP_OR_DONE) return;
        TUNNEL_LOG(WEK_LOG_ERROR, ": Select on sockets failed '" << e.displayText() << "', exiting ...");
        collapse();
        return;
    }
    if (getState() & THREAD_MASK_STOP_OR_DONE) return;
    if (peerPending && std::find(readList.begin(), readList.end(), peer) == readList.end())
        readList.insert(readList.begin(), peer);
    for (const Poco::Net::Socket& socket : writeList) {
        if (socket == peer) {
            // Writable: the peer took bytes since the last write (over TLS a frame shows no other
            // sign of progress until it is finished).
            m_sendProgress.update();
            flushPeer();
            continue;
        }
        WekTunnelConnection* record = findBySocket(socket);
        if (record != nullptr && !flushLocal(*record)) {
            if (!record->m_closing)
                TUNNEL_LOG(WEK_LOG_DEBUG,
                           ": Can't write to local connection " << record->m_id << ", closing it");
            giveUpLocal(*record);
        }
    }

    for (std::size_t i = 0; i < exceptList.size(); ++i) {
        const Poco::Net::Socket& socket = exceptList[i];
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Select returned exception " << i << ", ret val =  " << ready << ", '"
                                                                 << lastErrorText() << "'");
        if (socket == peer) {
            TUNNEL_LOG(WEK_LOG_ERROR, ": Connection to peer closed, exiting");
            collapse();
            break;
        }
        WekTunnelConnection* record = findBySocket(socket);
        if (record != nullptr) {
            if (!record->m_closing) TUNNEL_LOG(WEK_LOG_DEBUG, ": Local connection closed: " << record->m_id);
            giveUpLocal(*record);
        }
    }

    std::vector<WekTunnelConnection*> readable;
    for (const Poco::Net::Socket& socket : readList) {
        if (m_hasWake && socket == m_wakeReader) {
            drainWake();
            continue;
        }
        if (socket == peer) {
            if (!handlePeerReadable(buffer)) return;
            continue;
        }
        WekTunnelConnection* record = findBySocket(socket);
        if (record != nullptr) readable.push_back(record);
    }
    // Local sockets take turns: with a slow peer only the first few of a pass are read, and the
    // same one must not always be first.
    if (!readable.empty()) {
        const std::size_t first = m_localTurn++ % readable.size();
        for (std::size_t k = 0; k < readable.size(); ++k) {
            WekTunnelConnection* record = readable[(first + k) % readable.size()];
            // A closed connection's reads make no frame; an open one's wait while a frame waits.
            if (!record->m_closing && (m_peer->hasQueued() || m_peerSendFailed)) continue;
            handleLocalReadable(*record, localBuffer);
        }
    }
    probeLocalQueues();
    applyHoldRules();
    stepPeerAhead();
    m_heldNow.store(m_credit.held(), std::memory_order_relaxed);
    checkPeerStalls();
}

void WekTunnelInterface::handleLocalReadable(WekTunnelConnection& record, char* buffer) {
    int n = -1;
    try {
        n = record.m_socket.receiveBytes(buffer + kTunnelHeaderSize, kTunnelMaxPayload);
    } catch (const Poco::Exception& e) {
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Error reading local data: " << e.displayText());
        giveUpLocal(record);
        return;
    }
    if (n < 0) {
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Error reading local data: recv returned " << n);
        giveUpLocal(record);
        return;
    }
    if (n == 0) {
        // It may still read what waits for it.
        record.m_localEnded = true;
        if (!record.m_closing)
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Local shutdownd, closing local connection: " << record.m_id);
        closeLocal(record);
        return;
    }
    // Nothing more goes to the peer for a closed connection.
    if (record.m_closing) return;
    record.m_packetsSent += 1;
    record.m_bytesSent += static_cast<std::uint64_t>(n);
    writeTunnelPacketHeader(buffer, TUNNEL_DATA, record.m_id);
    // Its program may now wait for an answer (see TunnelHoldRules).
    record.m_awaitingPeer = true;
    if (!sendToPeer(buffer, n + kTunnelHeaderSize)) {
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Error sending data, peer connection closed, exiting ...");
        TUNNEL_LOG(WEK_LOG_ERROR, ": Can't send packet to peer, exiting ...");
    }
}

}  // namespace wek
