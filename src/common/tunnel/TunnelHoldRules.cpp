// TunnelHoldRules.cpp

#include "TunnelHoldRules.h"

#include <algorithm>

namespace wek {

namespace {

std::int64_t micros(int ms) {
    // Widened before the multiplication: an int product would overflow above 2,147,483 ms, about
    // 36 minutes.
    return static_cast<std::int64_t>(ms) * 1000;
}

}  // namespace

TunnelHoldRules::TunnelHoldRules(const TunnelTimeLimits& limits, std::size_t connectionBound,
                                 std::size_t totalBound)
    : m_limits(limits), m_connectionBound(connectionBound), m_totalBound(totalBound) {}

std::int64_t TunnelHoldRules::soonestGiveUpUs() const {
    return micros(std::min(m_limits.localStallMs, m_limits.localStallBesideWaitingMs));
}

TunnelHoldRules::Decision TunnelHoldRules::decide(const std::vector<Connection>& connections,
                                                  std::int64_t nowUs) const {
    Decision decision;
    // Marks instead of erasing, so that the indexes in giveUp stay those of the caller's view.
    std::vector<bool> gone(connections.size(), false);
    const std::int64_t stallUs = micros(m_limits.localStallMs);
    const std::int64_t besideUs = micros(m_limits.localStallBesideWaitingMs);
    std::size_t total = 0;
    int waiting = 0;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const Connection& c = connections[i];
        if (c.queued > 0 && nowUs - c.lastReadUs >= stallUs) {
            decision.giveUp.push_back({i, REASON_STALLED});
            gone[i] = true;
            continue;
        }
        total += c.queued;
        // A waiting connection has nothing queued, so neither pass below can give it up and this
        // count stays right to the end.
        if (waits(c)) ++waiting;
    }

    // Captures by reference: the second call sees the lowered total and the new marks in gone.
    const auto held = [&] {
        if (total >= m_totalBound) return true;
        // A waiting connection's answer may lie behind the others' bytes: read on.
        if (waiting > 0) return false;
        for (std::size_t i = 0; i < connections.size(); ++i)
            if (!gone[i] && connections[i].queued >= m_connectionBound) return true;
        return false;
    };
    bool hold = held();
    // With a connection waiting, only the total bound can have set the hold.
    if (hold && waiting > 0) {
        // Everyone waits behind the bytes of a program that reads nothing: it goes sooner.
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (gone[i] || connections[i].queued == 0 || nowUs - connections[i].lastReadUs < besideUs)
                continue;
            // Takes every connection past the shorter limit, even once the total is back under the
            // bound.
            decision.giveUp.push_back({i, REASON_STALLED_BESIDE_WAITING});
            gone[i] = true;
            total -= connections[i].queued;
        }
        // With a total bound of 100 and queues of 60 and 50, giving up the 60 leaves 50 and ends
        // the hold.
        hold = held();
    }
    decision.holdPeer = hold;

    // Time alone changes nothing before a program that reads nothing reaches its limit.
    std::int64_t due = stallUs;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        if (gone[i] || connections[i].queued == 0) continue;
        // Uses the final hold. If it remains with a connection waiting, a shorter limit of 5 s and
        // a last read 3 s ago make the next decision due in 2 s.
        const std::int64_t limit = hold && waiting > 0 ? besideUs : stallUs;
        due = std::min(due, connections[i].lastReadUs + limit - nowUs);
    }
    decision.nextDueUs = std::max<std::int64_t>(due, 0);
    return decision;
}

}  // namespace wek
