// TunnelHoldRules.h
//
// Who holds back the reading of a port tunnel's peer, who waits, and which local connection is
// given up: decided from the connections' waiting bytes, their wait states and times alone (no
// sockets), once a pass of the tunnel's loop.
//
//     TunnelHoldRules rules(limits, kMaxLocalQueued, kMaxLocalQueuedTotal);
//     std::vector<TunnelHoldRules::Connection> view = ...;   // one entry a live connection
//     const TunnelHoldRules::Decision d = rules.decide(view, Poco::Clock().microseconds());
//     for (const auto& g : d.giveUp) ... give up view[g.index] (g.reason) ...
//     if (d.holdPeer) ... read the peer only as far as the local sockets took bytes ...
//
// The rules:
//   - A connection "waits" when its last payload went to the peer and nothing came back since,
//     and nothing from the peer waits for its socket (its program may wait for an answer). It
//     waits for as long as that lasts.
//   - The peer is held back (read only as far as the local sockets take bytes, so that the
//     other end's bytes still move at the local programs' pace) while the waiting bytes of all
//     connections reach totalBound, or while those of one connection reach connectionBound and
//     no connection waits. While a connection waits the peer is read on up to totalBound: the
//     answer lies behind the other connections' bytes on the way, and reading them brings it.
//   - While the peer is held back and a connection waits, the time is added up over the last
//     localHoldWindowMs; once it passes localHoldMs, the connections with the most bytes waiting
//     are given up (REASON_HOLDS_UP_WAITING), largest first, until the waiting bytes are at most
//     half of totalBound, and the count starts again. So a waiting answer is held up about
//     localHoldMs at a time, however many slow readers there are, and no reader is given up for
//     its pace below the tunnel's bound.
//   - A connection whose socket took none of its waiting bytes for localStallMs is given up
//     (REASON_STALLED), alone on its tunnel or not: its program stopped reading. A program that
//     reads slowly is never given up for its pace: TCP shows its progress in steps of many KiB,
//     far shorter than localStallMs at any pace from a few KiB/s up.
//
// Not thread-safe: one tunnel thread. Never throws (but std::bad_alloc); never logs.

#ifndef WEK_TUNNELHOLDRULES_H
#define WEK_TUNNELHOLDRULES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TunnelHoldWindow.h"
#include "TunnelTimeLimits.h"

namespace wek {

class TunnelHoldRules {
public:
    // One live local connection as the rules see it.
    struct Connection {
        // Bytes from the peer waiting for its socket.
        std::size_t queued = 0;
        // Its last payload went to the peer and nothing came back since.
        bool awaitingPeer = false;
        // When its socket last took bytes, or when its bytes began to wait (steady clock, us).
        std::int64_t lastTakenUs = 0;
    };

    enum Reason {
        REASON_STALLED,           // its socket took nothing for localStallMs
        REASON_HOLDS_UP_WAITING,  // its bytes held up a waiting connection at the tunnel's bound
    };

    struct GiveUp {
        std::size_t index;  // into the connections given to decide()
        Reason reason;
    };

    struct Decision {
        // Read the peer only as far as the local sockets take bytes.
        bool holdPeer = false;
        // Connections to give up, in the order they were chosen.
        std::vector<GiveUp> giveUp;
        // Whether a connection waits.
        bool someoneWaits = false;
        // Longest time until a decision may change with nothing else changing (microseconds,
        // at least 0): the latest the next decide() is due.
        std::int64_t nextDueUs = 0;
    };

    TunnelHoldRules(const TunnelTimeLimits& limits, std::size_t connectionBound, std::size_t totalBound);

    // Decides at `nowUs` (steady clock, microseconds, never going back). The time since the last
    // call counts toward the hold of a waiting connection when the last call held the peer back
    // while one waited.
    Decision decide(const std::vector<Connection>& connections, std::int64_t nowUs);

    // Whether `connection` waits for the peer (see above).
    static bool waits(const Connection& connection) {
        return connection.awaitingPeer && connection.queued == 0;
    }

private:
    TunnelTimeLimits m_limits;
    std::size_t m_connectionBound;
    std::size_t m_totalBound;
    // Time the peer was held back while a connection waited, over the last localHoldWindowMs.
    TunnelHoldWindow m_heldWhileWaiting;
    bool m_lastHeldWhileWaiting = false;
    std::int64_t m_lastUs = 0;
    bool m_decided = false;
};

}  // namespace wek

#endif  // WEK_TUNNELHOLDRULES_H
