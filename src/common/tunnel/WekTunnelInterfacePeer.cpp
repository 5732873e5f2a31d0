// WekTunnelInterfacePeer.cpp
//
// WekTunnelInterface: the peer connection. Frames for the peer are queued and written as far as
// it takes them; its frames are read a pass at a time (PINGs answered together), and held back,
// at the local pace, while the local connections' bytes reach their bounds; a peer that takes
// nothing for peerSendStallMs, or stops a frame half-way for peerStallMs while it is read,
// collapses the tunnel.

#include <algorithm>
#include <cerrno>
#include <exception>
#include <string>

#include "Poco/Error.h"
#include "Poco/Exception.h"
#include "Poco/Clock.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekTunnelInterface.h"

namespace wek {

namespace {

// Text of the calling thread's last system error, for log lines.
std::string lastErrorText() {
    return Poco::Error::getMessage(errno);
}

}  // namespace

// Every tunnel line: the thread name, then the text; debug level under the component VH.
#define TUNNEL_LOG(level, streamExpr) WEK_LOG_COMP(level, WEK_COMP_VH, m_name << streamExpr)

bool WekTunnelInterface::sendToPeer(const char* data, int length) {
    if (m_peerSendFailed || !m_peer) return false;
    const bool wasIdle = !m_peer->hasQueued();
    bool queued = false;
    if (m_waker.enterPeer()) {
        try {
            queued = m_peer->queueBinaryFrame(data, length);
        } catch (const Poco::Exception& e) {
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Send to peer failed: " << e.displayText());
        } catch (const std::exception& e) {
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Send to peer failed: " << e.what());
        } catch (...) {
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Send to peer failed");
        }
        m_waker.leave();
    }
    if (!queued) {
        failPeerSend();
        return false;
    }
    noteQueuedForPeer(wasIdle);
    return true;
}

void WekTunnelInterface::noteQueuedForPeer(bool peerWasIdle) {
    // Time that passed while nothing waited for the peer is no sign of a stall.
    if (peerWasIdle && m_peer && m_peer->hasQueued()) m_sendProgress.update();
}

void WekTunnelInterface::failPeerSend() {
    // Part of a frame may have left: nothing more can go on this connection.
    m_peerSendFailed = true;
    m_peerOutOfStep = true;
    collapse();
}

void WekTunnelInterface::flushPeer() {
    if (m_peerSendFailed || !m_peer || !m_peer->hasQueued()) return;
    bool moved = false;
    bool failed = !m_waker.enterPeer();
    if (!failed) {
        try {
            moved = m_peer->flush();
        } catch (const Poco::Exception& e) {
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Send to peer failed: " << e.displayText());
            failed = true;
        } catch (const std::exception& e) {
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Send to peer failed: " << e.what());
            failed = true;
        }
        m_waker.leave();
    }
    if (failed) {
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Error sending data, peer connection closed, exiting ...");
        TUNNEL_LOG(WEK_LOG_ERROR, ": Can't send packet to peer, exiting ...");
        failPeerSend();
        return;
    }
    if (moved) m_sendProgress.update();
}

bool WekTunnelInterface::checkPeerStalls() {
    const Poco::Clock::ClockDiff sendLimit =
        static_cast<Poco::Clock::ClockDiff>(m_limits.peerSendStallMs) * 1000;
    const Poco::Clock::ClockDiff limit = static_cast<Poco::Clock::ClockDiff>(m_limits.peerStallMs) * 1000;
    if (m_peer->hasQueued()) {
        const long long waitedMs = static_cast<long long>(m_sendProgress.elapsed() / 1000);
        if (waitedMs > m_peerSendWaitPeakMs.load(std::memory_order_relaxed))
            m_peerSendWaitPeakMs.store(waitedMs, std::memory_order_relaxed);
    }
    if (m_peer->hasQueued() && m_sendProgress.isElapsed(sendLimit)) {
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Peer takes nothing for " << m_limits.peerSendStallMs << " ms");
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Error sending data, peer connection closed, exiting ...");
        TUNNEL_LOG(WEK_LOG_ERROR, ": Can't send packet to peer, exiting ...");
        failPeerSend();
        return false;
    }
    if (m_peer->frameHalfReceived() && m_receiveProgress.isElapsed(limit)) {
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Error reading remote data: 'frame stalled half-way', exiting ...");
        m_peerOutOfStep = true;
        collapse();
        return false;
    }
    return true;
}

void WekTunnelInterface::sendPeerUpdate(int kind, int id) {
    char packet[kTunnelHeaderSize];
    writeTunnelPacketHeader(packet, kind, static_cast<std::uint32_t>(id));
    const std::uint32_t wireId = static_cast<std::uint32_t>(id);
    if (kind == TUNNEL_OPEN)
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Sending open to peer, connection " << wireId);
    else if (kind == TUNNEL_CLOSE)
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Sending close to peer, connection " << wireId);
    else
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Sending " << kind << " to peer, connection " << wireId);
    if (!sendToPeer(packet, kTunnelHeaderSize))
        TUNNEL_LOG(WEK_LOG_ERROR, ": Can't send packet to peer, exiting ...");
}

bool WekTunnelInterface::handlePeerReadable(char* buffer) {
    const bool more = readPeerFrames(buffer);
    // What the frames made us send (one PONG for all the PINGs read, CLOSEs) goes out once, as
    // far as the peer takes it now.
    if (more) flushPeer();
    return more && !(getState() & THREAD_MASK_STOP_OR_DONE);
}

bool WekTunnelInterface::readPeerFrames(char* buffer) {
    // Packets count by number, control frames and fragments by the bytes they take: a flood of
    // PINGs is read quickly, so that the packets behind it are soon reached, and still cannot
    // keep the local sockets and the writes to the peer waiting for long.
    int packets = 0;
    std::uint64_t otherBytes = 0;
    // The receives never wait: one bracket of the waker covers a run of them, left before anything
    // that brackets its own calls (a packet's handling, the hold rules), so that a flood of control
    // frames does not take the waker's lock twice a frame.
    bool entered = false;
    const auto leavePeer = [this, &entered] {
        if (entered) m_waker.leave();
        entered = false;
    };
    while (packets < kMaxFramesPerPass && otherBytes < kMaxControlBytesPerPass) {
        // Once a bound is reached, the peer is read only as far as the local sockets take bytes.
        if (m_holdRulesDue) {
            leavePeer();
            applyHoldRules();
        }
        if (!peerReadAllowed()) break;
        if (!entered) {
            if (!m_waker.enterPeer()) {
                collapse();
                return false;
            }
            entered = true;
        }
        const std::uint64_t before = m_peer->bytesReceived();
        const bool peerWasIdle = !m_peer->hasQueued();
        NonBlockingWebSocket::ReceiveResult result = NonBlockingWebSocket::RECEIVE_NOTHING;
        int n = 0;
        std::string failure;
        try {
            result = m_peer->receive(buffer, kTunnelMaxPacket, n, peerReadLimit());
        } catch (const Poco::Exception& e) {
            failure = e.displayText();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown error";
        }
        const std::uint64_t read = m_peer->bytesReceived() - before;
        notePeerRead(read);
        if (read != 0) m_receiveProgress.update();
        // A PING's PONG is as urgent as a packet: its wait for the peer begins now.
        noteQueuedForPeer(peerWasIdle);
        if (!failure.empty()) {
            leavePeer();
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Error reading remote data: '" << failure << "', exiting ...");
            m_peerOutOfStep = true;
            collapse();
            return false;
        }
        if (result == NonBlockingWebSocket::RECEIVE_CLOSED) {
            leavePeer();
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Peer shutdown, exiting ... '" << lastErrorText() << "'");
            collapse();
            return false;
        }
        if (result == NonBlockingWebSocket::RECEIVE_NOTHING) break;
        if (result != NonBlockingWebSocket::RECEIVE_FRAME) {
            // At least a header's worth, so that empty frames count too.
            otherBytes += std::max<std::uint64_t>(read, kMinFrameBytes);
            continue;
        }
        leavePeer();
        ++packets;
        // An empty frame carries no packet; the tunnel carries on.
        if (n > 0) handlePeerPacket(buffer, n);
        if (getState() & THREAD_MASK_STOP_OR_DONE) return false;
    }
    leavePeer();
    return true;
}

}  // namespace wek
