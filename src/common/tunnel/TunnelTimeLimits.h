// TunnelTimeLimits.h
//
// How long a port tunnel waits for its peer and for its local connections before it gives up on
// them. A plain value, copied into the tunnel when it is built; the defaults are the tunnel's
// own, and tests give shorter ones. localHoldMs and localHoldMaxMs must stay well below the
// peer's own stall limit (the peer is a tunnel end with the same rules): a tunnel that waits out
// one of its local connections then never looks like a stalled peer to the other end.

#ifndef WEK_TUNNELTIMELIMITS_H
#define WEK_TUNNELTIMELIMITS_H

namespace wek {

struct TunnelTimeLimits {
    // Frames waiting for a peer that takes nothing for this long, or a frame from the peer that
    // stops half-way this long, collapse the tunnel: a peer that stops reading must not keep the
    // connections (and the frames held for it) for ever.
    static constexpr int kPeerStallMs = 5000;
    // Bytes waiting for a local connection that takes none of them for this long close that
    // connection (announced to the peer); the others carry on.
    static constexpr int kLocalStallMs = 5000;
    // While waiting bytes of local connections hold back the reading of the peer (every other
    // connection waits meanwhile), one of those connections that takes nothing for this long is
    // closed the same way, so the others wait less than a second for one local program that
    // stopped reading (twice this at most: a socket whose buffer still grows takes a little more
    // once). Not much shorter: a reader on a loaded machine may get no processor for some hundred
    // milliseconds, and it must not lose its connection for that. A reader that takes something
    // within it holds the tunnel at its own pace.
    static constexpr int kLocalHoldMs = 900;
    // The longest the peer is held back without a break by local connections that do take their
    // bytes, only too slowly to let it be read: the one with the most bytes waiting is then closed
    // the same way. Well below the peer's own stall limit: the other end's frames move again
    // before it would give up on this one.
    static constexpr int kLocalHoldMaxMs = 3000;

    int peerStallMs = kPeerStallMs;
    int localStallMs = kLocalStallMs;
    int localHoldMs = kLocalHoldMs;
    int localHoldMaxMs = kLocalHoldMaxMs;
};

}  // namespace wek

#endif  // WEK_TUNNELTIMELIMITS_H
