// TunnelHoldRules.cpp

#include "TunnelHoldRules.h"

#include <algorithm>

namespace wek {

namespace {

std::int64_t micros(int ms) {
    return static_cast<std::int64_t>(ms) * 1000;
}

}  // namespace

TunnelHoldRules::TunnelHoldRules(const TunnelTimeLimits& limits, std::size_t connectionBound,
                                 std::size_t totalBound)
    : m_limits(limits),
      m_connectionBound(connectionBound),
      m_totalBound(totalBound),
      m_heldWhileWaiting(limits.localHoldWindowMs) {}

TunnelHoldRules::Decision TunnelHoldRules::decide(const std::vector<Connection>& connections,
                                                  std::int64_t nowUs) {
    if (m_decided && m_lastHeldWhileWaiting) m_heldWhileWaiting.add(m_lastUs, nowUs);
    m_lastUs = nowUs;
    m_decided = true;

    Decision decision;
    std::vector<bool> gone(connections.size(), false);
    const std::int64_t stallUs = micros(m_limits.localStallMs);
    std::size_t total = 0;
    int waiting = 0;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const Connection& c = connections[i];
        if (c.queued > 0 && nowUs - c.lastTakenUs >= stallUs) {
            decision.giveUp.push_back({i, REASON_STALLED});
            gone[i] = true;
            continue;
        }
        total += c.queued;
        if (waits(c)) ++waiting;
    }
    decision.someoneWaits = waiting > 0;

    const auto held = [&] {
        if (total >= m_totalBound) return true;
        // A waiting connection's answer lies behind the others' bytes: read on.
        if (waiting > 0) return false;
        for (std::size_t i = 0; i < connections.size(); ++i)
            if (!gone[i] && connections[i].queued >= m_connectionBound) return true;
        return false;
    };
    bool hold = held();
    const std::int64_t holdUs = micros(m_limits.localHoldMs);
    if (hold && waiting > 0 && m_heldWhileWaiting.within(nowUs) >= holdUs) {
        // Room for the bytes on the way to the waiting answer: the largest go first.
        while (total > m_totalBound / 2) {
            std::size_t largest = connections.size();
            for (std::size_t i = 0; i < connections.size(); ++i)
                if (!gone[i] && connections[i].queued > 0 &&
                    (largest == connections.size() || connections[i].queued > connections[largest].queued))
                    largest = i;
            if (largest == connections.size()) break;
            decision.giveUp.push_back({largest, REASON_HOLDS_UP_WAITING});
            gone[largest] = true;
            total -= connections[largest].queued;
        }
        m_heldWhileWaiting.clear();
        hold = held();
    }
    decision.holdPeer = hold;
    m_lastHeldWhileWaiting = hold && waiting > 0;

    // Nothing waiting: time alone changes nothing before a stall limit could pass.
    std::int64_t due = stallUs;
    for (std::size_t i = 0; i < connections.size(); ++i)
        if (!gone[i] && connections[i].queued > 0)
            due = std::min(due, connections[i].lastTakenUs + stallUs - nowUs);
    // The count grows at most as fast as time passes.
    if (m_lastHeldWhileWaiting) due = std::min(due, holdUs - m_heldWhileWaiting.within(nowUs));
    decision.nextDueUs = std::max<std::int64_t>(due, 0);
    return decision;
}

}  // namespace wek
