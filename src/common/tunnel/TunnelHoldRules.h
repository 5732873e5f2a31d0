// TunnelHoldRules.h
//
// Who holds back the reading of a port tunnel's peer, and which local connection is given up:
// decided from the connections' waiting bytes, their wait states and when their programs last
// read, alone (no sockets), once a pass of the tunnel's loop. This is the one place the rules are
// written; the tunnel and its limits point here.
//
//     TunnelHoldRules rules(limits, kMaxLocalQueued, kMaxLocalQueuedTotal);
//     std::vector<TunnelHoldRules::Connection> view = ...;   // one entry a live connection
//     const TunnelHoldRules::Decision d = rules.decide(view, Poco::Clock().microseconds());
//     for (const auto& g : d.giveUp) ... give up view[g.index] (g.reason) ...
//     if (d.holdPeer) ... read the peer only as far as the local programs take bytes ...
//
// The rules:
//   - A connection "waits" when its last payload went to the peer and nothing came back since,
//     and nothing from the peer waits for its socket (its program may wait for an answer). Its
//     bytes cannot tell whether it really does: a connection that only sends waits too.
//   - The peer is held back (read only as far as the local programs take bytes, so that the
//     whole tunnel, and the other end's frames, move at the pace of its slowest reader) while the
//     waiting bytes of all connections reach totalBound, or while those of one connection reach
//     connectionBound and no connection waits. While a connection waits the peer is read on up
//     to totalBound: its answer may lie behind the other connections' bytes on the way, and
//     reading them brings it. That costs memory only.
//   - A program that reads is never given up: not for its pace, not for another connection's
//     sake. Whether it reads is judged by what it reads (see LoopbackReadMeter.h), where its
//     socket can be seen, and otherwise by what the tunnel's socket takes.
//   - A program that reads nothing at all while bytes wait for it is given up: after
//     localStallMs (REASON_STALLED), or after localStallBesideWaitingMs while the peer is held
//     back and another connection waits (REASON_STALLED_BESIDE_WAITING): its bytes then hold up
//     every other connection, and a program that reads nothing that long has stopped. Until
//     then the others wait behind it.
//
// Stateless but for its limits: decide() may be called with any view at any time. Not
// thread-safe (one tunnel thread). Never throws (but std::bad_alloc); never logs.

#ifndef WEK_TUNNELHOLDRULES_H
#define WEK_TUNNELHOLDRULES_H

#include <cstddef>
#include <cstdint>
#include <vector>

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
        // When its program was last seen reading (or its socket took bytes), or when its bytes
        // began to wait (steady clock, us).
        std::int64_t lastReadUs = 0;
    };

    enum Reason {
        REASON_STALLED,                 // read nothing for localStallMs
        REASON_STALLED_BESIDE_WAITING,  // read nothing for localStallBesideWaitingMs, holding up others
    };

    struct GiveUp {
        std::size_t index;  // into the connections given to decide()
        Reason reason;
    };

    struct Decision {
        // Read the peer only as far as the local programs take bytes.
        bool holdPeer = false;
        // Connections to give up, in the order they were chosen.
        std::vector<GiveUp> giveUp;
        // Longest time until a decision may change with nothing else changing (microseconds,
        // at least 0): the latest the next decide() is due.
        std::int64_t nextDueUs = 0;
    };

    TunnelHoldRules(const TunnelTimeLimits& limits, std::size_t connectionBound, std::size_t totalBound);

    // Decides at `nowUs` (steady clock, microseconds).
    Decision decide(const std::vector<Connection>& connections, std::int64_t nowUs) const;

    // How long a program with bytes waiting may read nothing before the rules may give it up
    // (microseconds): whoever read more recently is safe.
    std::int64_t soonestGiveUpUs() const;

    // Whether a connection's waiting bytes, or the tunnel's, have reached a bound at which the
    // decision may change.
    bool reachesBound(std::size_t connectionQueued, std::size_t totalQueued) const {
        return connectionQueued >= m_connectionBound || totalQueued >= m_totalBound;
    }

    // Whether `connection` waits for the peer (see above).
    static bool waits(const Connection& connection) {
        return connection.awaitingPeer && connection.queued == 0;
    }

private:
    TunnelTimeLimits m_limits;
    std::size_t m_connectionBound;
    std::size_t m_totalBound;
};

}  // namespace wek

#endif  // WEK_TUNNELHOLDRULES_H
