// WekTunnelInterfaceLocal.cpp
//
// WekTunnelInterface: the bytes from the peer for the local connections. They are handed to each
// local socket without waiting; what a socket does not take waits in its connection's queue, so
// a local program that stops reading holds up no other connection, and one that takes nothing
// for its limit, or holds up waiting connections for too long, is given up alone.

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "Poco/Clock.h"
#include "Poco/Error.h"
#include "Poco/Timestamp.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekTunnelInterface.h"

namespace wek {

namespace {

Poco::Timestamp::TimeDiff micros(int ms) {
    return static_cast<Poco::Timestamp::TimeDiff>(ms) * 1000;
}

}  // namespace

// Every tunnel line: the thread name, then the text; debug level under the component VH.
#define TUNNEL_LOG(level, streamExpr) WEK_LOG_COMP(level, WEK_COMP_VH, m_name << streamExpr)

long WekTunnelInterface::sendLocal(WekTunnelConnection& connection, const char* data, std::size_t length) {
    const int fd = connection.m_socket.impl()->sockfd();
    for (;;) {
        if (fd < 0 || !m_waker.enterLocal(fd)) return -1;
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        const int error = errno;
        m_waker.leave();
        if (n >= 0) return static_cast<long>(n);
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return 0;
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Write to local connection " << connection.m_id << " failed: '"
                                                                 << Poco::Error::getMessage(error) << "'");
        return -1;
    }
}

bool WekTunnelInterface::deliverLocal(WekTunnelConnection& connection, const char* data, int length) {
    std::size_t written = 0;
    const std::size_t total = static_cast<std::size_t>(length);
    // Bytes already waiting go first: the new ones join them.
    if (connection.m_toLocal.empty()) {
        const long n = sendLocal(connection, data, total);
        if (n < 0) return false;
        written = static_cast<std::size_t>(n);
        if (written == total) return true;
        // The wait of the rest begins now.
        connection.m_localProgress.update();
    }
    connection.m_toLocal.append(data + written, total - written);
    addQueuedLocal(connection, total - written);
    return true;
}

bool WekTunnelInterface::flushLocal(WekTunnelConnection& connection) {
    bool moved = false;
    while (!connection.m_toLocal.empty()) {
        std::size_t length = 0;
        const char* front = connection.m_toLocal.front(length);
        const long n = sendLocal(connection, front, length);
        if (n < 0) return false;
        if (n == 0) break;
        connection.m_toLocal.consume(static_cast<std::size_t>(n));
        moved = true;
    }
    if (moved) connection.m_localProgress.update();
    return true;
}

void WekTunnelInterface::weighLocalQueues() {
    m_localQueued = 0;
    bool hold = false;
    for (const auto& record : m_connections) {
        const std::size_t waiting = record->m_toLocal.size();
        m_localQueued += waiting;
        if (waiting >= kMaxLocalQueued) hold = true;
    }
    setLocalHold(hold || m_localQueued >= kMaxLocalQueuedTotal);
    countHolds();
}

bool WekTunnelInterface::awaitsPeer(const WekTunnelConnection& connection) const {
    return !connection.m_closing && connection.m_awaitingPeer &&
           !connection.m_sentToPeer.isElapsed(micros(m_limits.localHoldWindowMs));
}

void WekTunnelInterface::countHolds() {
    const Poco::Clock now;
    for (const auto& record : m_connections)
        if (record->m_holdingOthers)
            record->m_holdWindow.add(m_holdsCounted.microseconds(), now.microseconds());
    m_holdsCounted = now;
    int waiting = 0;
    const WekTunnelConnection* waiter = nullptr;
    for (const auto& record : m_connections) {
        if (!awaitsPeer(*record)) continue;
        ++waiting;
        waiter = record.get();
    }
    // A connection's own unanswered request does not count: only others that wait behind it.
    for (const auto& record : m_connections)
        record->m_holdingOthers =
            m_localHold && holdsPeer(*record) && (waiting > 1 || (waiting == 1 && waiter != record.get()));
}

bool WekTunnelInterface::peerHeldBack() const {
    return m_localHold && !m_peerBreath;
}

void WekTunnelInterface::endPeerBreath() {
    if (!m_peerBreath) return;
    m_peerBreath = false;
    // The peer moved: the next packet beyond the bounds is due a whole limit later.
    m_localHoldSince.update();
}

void WekTunnelInterface::watchHolds(WekTunnelConnection& connection) const {
    connection.m_holdWindow = TunnelHoldWindow(m_limits.localHoldWindowMs);
}

void WekTunnelInterface::addQueuedLocal(const WekTunnelConnection& connection, std::size_t length) {
    m_localQueued += length;
    if (connection.m_toLocal.size() >= kMaxLocalQueued || m_localQueued >= kMaxLocalQueuedTotal)
        setLocalHold(true);
}

void WekTunnelInterface::setLocalHold(bool hold) {
    if (hold && !m_localHold) m_localHoldSince.update();
    if (!hold) m_peerBreath = false;
    m_localHold = hold;
}

bool WekTunnelInterface::holdsPeer(const WekTunnelConnection& connection) const {
    return !connection.m_toLocal.empty() &&
           (connection.m_toLocal.size() >= kMaxLocalQueued || m_localQueued >= kMaxLocalQueuedTotal);
}

int WekTunnelInterface::passWaitMs() const {
    Poco::Timestamp::TimeDiff wait = micros(kWaitMs);
    auto until = [&wait](int limitMs, const Poco::Timestamp& since) {
        wait = std::min(wait, std::max<Poco::Timestamp::TimeDiff>(micros(limitMs) - since.elapsed(), 0));
    };
    const Poco::Clock::ClockVal now = Poco::Clock().microseconds();
    for (const auto& record : m_connections) {
        if (record->m_toLocal.empty()) continue;
        until(record->m_holdingOthers ? m_limits.localHoldMs : m_limits.localStallMs,
              record->m_localProgress);
        // The window's count grows at most as fast as time passes.
        if (record->m_holdingOthers)
            wait = std::min(wait, std::max<Poco::Timestamp::TimeDiff>(
                                      micros(m_limits.localHoldMaxMs) - record->m_holdWindow.within(now), 0));
    }
    if (m_localHold && !m_peerBreath) until(m_limits.localHoldMaxMs, m_localHoldSince);
    // Rounded up: a pass that ends just before a limit would only wait again.
    return static_cast<int>((wait + 999) / 1000);
}

void WekTunnelInterface::giveUpStalledLocal(WekTunnelConnection& connection) {
    // (Its waiting bytes are dropped and counted by giveUpLocal.)
    TUNNEL_LOG(WEK_LOG_DEBUG, ": Write to local connection " << connection.m_id << " stalled");
    if (!connection.m_closing)
        TUNNEL_LOG(WEK_LOG_DEBUG, ": Can't write to local connection " << connection.m_id << ", closing it");
    giveUpLocal(connection);
}

void WekTunnelInterface::checkLocalStalls() {
    weighLocalQueues();
    const Poco::Clock::ClockVal now = Poco::Clock().microseconds();
    for (const auto& record : m_connections) {
        if (record->m_toLocal.empty()) continue;
        if (record->m_holdingOthers && record->m_holdWindow.within(now) > micros(m_limits.localHoldMaxMs)) {
            TUNNEL_LOG(WEK_LOG_DEBUG, ": Local connection " << record->m_id
                                                            << " held up waiting connections for "
                                                            << m_limits.localHoldMaxMs << " ms of the last "
                                                            << m_limits.localHoldWindowMs << " ms");
            giveUpStalledLocal(*record);
            continue;
        }
        const int limitMs = record->m_holdingOthers ? m_limits.localHoldMs : m_limits.localStallMs;
        if (!record->m_localProgress.isElapsed(micros(limitMs))) continue;
        // The socket shows itself writable only once a good part of its buffer is free: a reader
        // that did take something since shows it to one more write.
        if (flushLocal(*record) && !record->m_localProgress.isElapsed(micros(limitMs))) continue;
        giveUpStalledLocal(*record);
    }
    weighLocalQueues();
    if (!m_localHold || m_peerBreath || !m_localHoldSince.isElapsed(micros(m_limits.localHoldMaxMs))) return;
    // The peer was held back for the limit without a break: one more packet is read from it, so
    // that the other end sees its frames move long before it would give up on this one.
    if (m_localQueued < kMaxLocalQueuedTotal) {
        m_peerBreath = true;
        return;
    }
    // The tunnel's bound is reached: the one with the most waiting goes, and the next one only
    // after another such wait.
    WekTunnelConnection* largest = nullptr;
    for (const auto& record : m_connections)
        if (largest == nullptr || record->m_toLocal.size() > largest->m_toLocal.size())
            largest = record.get();
    if (largest != nullptr && !largest->m_toLocal.empty()) giveUpStalledLocal(*largest);
    m_localHoldSince.update();
}

}  // namespace wek
