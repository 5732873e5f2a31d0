// WekTunnelInterfaceLocal.cpp
//
// WekTunnelInterface: the bytes from the peer for the local connections. They are handed to each
// local socket without waiting; what a socket does not take waits in its connection's queue.
// TunnelHoldRules decides when those bytes hold back the reading of the peer and which
// connection is given up; while the peer is held back it is read only as far as the local
// programs took bytes, so that the other end's frames move at their pace. A program's progress
// is what it reads: while its socket takes nothing, the program's own socket is looked at
// (LoopbackReadMeter), so that a reader whose window to the tunnel stays shut still counts as
// reading and still moves the peer.

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "Poco/Clock.h"
#include "Poco/Error.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekTunnelInterface.h"

namespace wek {

// Every tunnel line: the thread name, then the text; debug level under the component VH.
#define TUNNEL_LOG(level, streamExpr) WEK_LOG_COMP(level, WEK_COMP_VH, m_name << streamExpr)

long WekTunnelInterface::sendLocal(WekTunnelConnection& connection, const char* data, std::size_t length,
                                   bool fromQueue) {
    const int fd = connection.m_socket.impl()->sockfd();
    for (;;) {
        if (fd < 0 || !m_waker.enterLocal(fd)) return -1;
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        const int error = errno;
        m_waker.leave();
        if (n >= 0) {
            // While the peer is held back, it may be read by as much as left the tunnel: the
            // waiting bytes stay as many, and the other end's bytes move at the local pace.
            if (n > 0) m_credit.taken(connection.m_account, static_cast<std::size_t>(n), fromQueue);
            return static_cast<long>(n);
        }
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return 0;
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Write to local connection " << connection.m_id << " failed: '"
                                                                 << Poco::Error::getMessage(error) << "'");
        return -1;
    }
}

void WekTunnelInterface::forgetRecord(WekTunnelConnection& connection) {
    m_credit.dropped(connection.m_toLocal.size());
    m_credit.closed(connection.m_account);
}

void WekTunnelInterface::lookAtPrograms() {
    const auto after = static_cast<Poco::Clock::ClockDiff>(kProgramLookAfterMs) * 1000;
    const auto every = static_cast<Poco::Clock::ClockDiff>(kProgramLookEveryMs) * 1000;
    for (const auto& record : m_connections) {
        WekTunnelConnection& c = *record;
        if (c.m_toLocal.empty() || !c.m_localProgress.isElapsed(after) || !c.m_programLooked.isElapsed(every))
            continue;
        lookAtProgram(c);
    }
}

void WekTunnelInterface::lookAtProgram(WekTunnelConnection& c) {
    if (c.isCut() || !c.m_readMeter.visible()) return;
    c.m_programLooked.update();
    const long long read = c.m_readMeter.readSoFar(c.m_account.taken);
    if (read < 0) return;
    // The first look: the program's progress counts from now. While the peer is held back, it
    // moves by what the program read out of its full pipe too (TunnelReadCredit).
    const bool first = c.m_account.read < 0;
    if (m_credit.looked(c.m_account, read) || first) c.m_localProgress.update();
}

void WekTunnelInterface::refreshBeforeJudging() {
    // A tunnel thread that got no processor for a while has not looked: a program about to be
    // judged is looked at now, so that only one that really read nothing is given up.
    const auto judged = static_cast<Poco::Clock::ClockDiff>(m_holdRules.soonestGiveUpUs());
    for (const auto& record : m_connections) {
        WekTunnelConnection& c = *record;
        if (c.m_toLocal.empty() || c.isCut() || !c.m_localProgress.isElapsed(judged)) continue;
        // A failed socket is given up by the rules' stall or the next write.
        if (flushLocal(c)) lookAtProgram(c);
    }
}

bool WekTunnelInterface::deliverLocal(WekTunnelConnection& connection, const char* data, int length) {
    std::size_t written = 0;
    const std::size_t total = static_cast<std::size_t>(length);
    // Bytes already waiting go first: the new ones join them.
    if (connection.m_toLocal.empty()) {
        const long n = sendLocal(connection, data, total, false);
        if (n < 0) return false;
        written = static_cast<std::size_t>(n);
        if (written == total) return true;
        // The wait of the rest begins now.
        connection.m_localProgress.update();
    }
    connection.m_toLocal.append(data + written, total - written);
    m_credit.queued(total - written);
    if (m_credit.held() > m_heldPeak.load(std::memory_order_relaxed))
        m_heldPeak.store(m_credit.held(), std::memory_order_relaxed);
    // A bound reached: the rules decide again before the peer is read further.
    if (m_holdRules.reachesBound(connection.m_toLocal.size(), m_credit.held())) m_holdRulesDue = true;
    return true;
}

bool WekTunnelInterface::flushLocal(WekTunnelConnection& connection) {
    bool moved = false;
    while (!connection.m_toLocal.empty()) {
        std::size_t length = 0;
        const char* front = connection.m_toLocal.front(length);
        const long n = sendLocal(connection, front, length, true);
        if (n < 0) return false;
        if (n == 0) break;
        connection.m_toLocal.consume(static_cast<std::size_t>(n));
        moved = true;
    }
    if (moved) connection.m_localProgress.update();
    return true;
}

void WekTunnelInterface::probeLocalQueues() {
    // A socket shows itself writable only once a good part of its buffer is free; a slow reader
    // frees it in small steps. Each is taken here, so that the peer moves by them too.
    if (!m_localProbed.isElapsed(static_cast<Poco::Clock::ClockDiff>(kLocalProbeMs) * 1000)) return;
    m_localProbed.update();
    for (const auto& record : m_connections) {
        if (record->m_toLocal.empty()) continue;
        if (!flushLocal(*record)) {
            if (!record->m_closing)
                TUNNEL_LOG(WEK_LOG_DEBUG,
                           ": Can't write to local connection " << record->m_id << ", closing it");
            giveUpLocal(*record);
        }
    }
    lookAtPrograms();
}

void WekTunnelInterface::applyHoldRules() {
    m_holdRulesDue = false;
    refreshBeforeJudging();
    m_holdView.clear();
    m_holdRecords.clear();
    for (const auto& record : m_connections) {
        const std::size_t queued = record->m_toLocal.size();
        // A closed connection only writes out what came before its close.
        if (record->m_closing && queued == 0) continue;
        TunnelHoldRules::Connection view;
        view.queued = queued;
        view.awaitingPeer = !record->m_closing && record->m_awaitingPeer;
        view.lastReadUs = record->m_localProgress.microseconds();
        m_holdView.push_back(view);
        m_holdRecords.push_back(record.get());
    }
    const Poco::Clock now;
    const TunnelHoldRules::Decision decision = m_holdRules.decide(m_holdView, now.microseconds());
    for (const TunnelHoldRules::GiveUp& g : decision.giveUp) {
        WekTunnelConnection& record = *m_holdRecords[g.index];
        if (g.reason == TunnelHoldRules::REASON_STALLED) {
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Local connection " << record.m_id << " read nothing for "
                                                            << m_limits.localStallMs << " ms");
            if (!record.m_closing)
                TUNNEL_LOG(WEK_LOG_DEBUG,
                           ": Can't write to local connection " << record.m_id << ", closing it");
        } else {
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Local connection " << record.m_id << " read nothing for "
                                                            << m_limits.localStallBesideWaitingMs
                                                            << " ms while others wait");
        }
        giveUpLocal(record);
    }
    setPeerHeld(decision.holdPeer);
    m_holdRulesDueAt = now.microseconds() + decision.nextDueUs;
}

void WekTunnelInterface::setPeerHeld(bool held) {
    // The credit counts from the moment the peer is held back.
    m_credit.setHeld(held);
}

void WekTunnelInterface::stepPeerAhead() {
    if (!m_peerWindow) return;
    if (!m_credit.isHeld()) {
        m_peerArrived = -1;
        return;
    }
    if (m_peerArrived >= 0 &&
        !m_stepJudged.isElapsed(static_cast<Poco::Clock::ClockDiff>(kPeerStepEveryMs) * 1000))
        return;
    m_stepJudged.update();
    // A far end that sent nothing for long while the programs took bytes waits for a step.
    const long long arrived = m_peerWindow->bytesArrived();
    // A socket that does not tell what arrived is left alone.
    if (arrived < 0) return;
    const int stepAfterMs = m_limits.peerSendStallMs / kPeerStepDivisor;
    if (arrived != m_peerArrived) {
        m_peerArrived = arrived;
        m_grantedAtArrival = m_credit.granted();
        m_peerArrivedAt.update();
    } else if (m_credit.readLimit() == 0 && m_credit.granted() > m_grantedAtArrival &&
               m_peerArrivedAt.isElapsed(static_cast<Poco::Clock::ClockDiff>(stepAfterMs) * 1000)) {
        // The socket frees memory only as a whole received buffer is read, and several segments
        // may lie in one: a segment at a time, once the last was read, until the peer sends.
        const std::uint64_t step =
            m_credit.stepAhead(static_cast<std::uint64_t>(m_peerWindow->segmentBytes()));
        if (step > 0)
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Nothing from the peer for " << m_peerArrivedAt.elapsed() / 1000
                                                                     << " ms, reading " << step
                                                                     << " bytes ahead");
    }
}

bool WekTunnelInterface::peerReadAllowed() const {
    return m_credit.readLimit() > 0;
}

std::uint64_t WekTunnelInterface::peerReadLimit() const {
    return m_credit.isHeld() ? m_credit.readLimit() : NonBlockingWebSocket::kUnlimitedRead;
}

void WekTunnelInterface::notePeerRead(std::uint64_t bytes) {
    m_credit.peerRead(bytes);
}

int WekTunnelInterface::passWaitMs() const {
    const Poco::Clock::ClockVal left = m_holdRulesDueAt - Poco::Clock().microseconds();
    const Poco::Clock::ClockVal wait =
        std::max<Poco::Clock::ClockVal>(std::min<Poco::Clock::ClockVal>(left, kWaitMs * 1000), 0);
    // Rounded up: a pass that ends just before a limit would only wait again.
    return static_cast<int>((wait + 999) / 1000);
}

}  // namespace wek
