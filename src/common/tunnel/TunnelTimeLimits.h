// TunnelTimeLimits.h
//
// How long a port tunnel waits for its peer and for its local connections before it gives up on
// them. A plain value, copied into the tunnel when it is built; the defaults are the tunnel's
// own, and tests give shorter ones. localHoldMs and localHoldMaxMs must stay well below the
// peer's own stall limit (the peer is a tunnel end with the same rules): a tunnel that waits out
// one of its local connections then never looks like a stalled peer to the other end.
//
// A local connection is "given up" when its waiting bytes are dropped: it is closed with a reset
// (never with the end of the stream) and its close is announced to the peer; the tunnel and its
// other connections carry on. A connection "waits" for the peer while the last payload of it went
// to the peer less than localHoldWindowMs ago and none came back since (its program may wait for
// an answer); one that is idle, or has had its answer, does not.

#ifndef WEK_TUNNELTIMELIMITS_H
#define WEK_TUNNELTIMELIMITS_H

namespace wek {

struct TunnelTimeLimits {
    // Frames waiting for a peer that takes nothing for this long, or a frame from the peer that
    // stops half-way this long, collapse the tunnel: a peer that stops reading must not keep the
    // connections (and the frames held for it) for ever.
    static constexpr int kPeerStallMs = 5000;
    // Bytes waiting for a local connection that takes none of them for this long: that connection
    // is given up, alone on its tunnel or not.
    static constexpr int kLocalStallMs = 5000;
    // While waiting bytes of a local connection hold back the reading of the peer and another
    // connection waits, the holder that takes nothing for this long is given up, so the others
    // wait less than a second for one local program that stopped reading (twice this at most: a
    // socket whose buffer still grows takes a little more once). Not much shorter: a reader on a
    // loaded machine may get no processor for some hundred milliseconds, and it must not lose its
    // connection for that.
    static constexpr int kLocalHoldMs = 900;
    // A local connection whose waiting bytes held back the reading of the peer, while another
    // connection waited, for more than this within the last localHoldWindowMs is given up: a
    // program that reads on, only more slowly than its bytes come, breaks the hold with each small
    // read, and the window still adds the holds up, so a waiting answer never waits much longer
    // than this. Without a waiting connection a slow reader is never given up for its pace: it
    // holds the tunnel at its own pace. The same time bounds how long the peer is held back
    // without a break: then one more packet is read from the peer (so that the other end, which
    // gives up a peer that takes nothing for its peer stall limit, sees it move), while the
    // connections' bytes together stay below the tunnel's bound; beyond it the connection with
    // the most bytes waiting is given up. Well below the peer's stall limit.
    static constexpr int kLocalHoldMaxMs = 3000;
    // The sliding window of localHoldMaxMs, and how long an unanswered payload counts as waiting.
    static constexpr int kLocalHoldWindowMs = 4000;

    int peerStallMs = kPeerStallMs;
    int localStallMs = kLocalStallMs;
    int localHoldMs = kLocalHoldMs;
    int localHoldMaxMs = kLocalHoldMaxMs;
    int localHoldWindowMs = kLocalHoldWindowMs;
};

}  // namespace wek

#endif  // WEK_TUNNELTIMELIMITS_H
