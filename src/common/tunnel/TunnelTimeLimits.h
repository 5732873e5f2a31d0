// TunnelTimeLimits.h
//
// How long a port tunnel waits for its peer and for its local connections before it gives up on
// them. A plain value, copied into the tunnel when it is built; the defaults are the tunnel's
// own, and tests give shorter ones.
//
// A local connection is "given up" when its waiting bytes are dropped: it is closed with a reset
// (never with the end of the stream) and its close is announced to the peer; the tunnel and its
// other connections carry on. A connection "waits" for the peer while its last payload went to
// the peer and none came back since (its program may wait for an answer). See TunnelHoldRules.h
// for who holds back the reading of the peer and who is given up.
//
// The far end of a tunnel is held back by this end for as long as a local program here reads
// slowly: it sees its frames move only as that program takes bytes, and, since TCP opens a
// window again only once a good part of a buffer is free, in steps of seconds at a slow pace.
// So peerSendStallMs must stay well above localStallMs plus such a step: an end gives up a local
// program that stopped before the other end could take the tunnel for dead.

#ifndef WEK_TUNNELTIMELIMITS_H
#define WEK_TUNNELTIMELIMITS_H

namespace wek {

struct TunnelTimeLimits {
    // A frame from the peer that stops half-way this long while the tunnel reads the peer
    // collapses the tunnel (the receive time-out of the tunnel's WebSocket). It is also the
    // send and receive time-out of the closing handshake when the tunnel is deleted.
    static constexpr int kPeerStallMs = 5000;
    // Frames waiting for a peer that takes nothing of them for this long collapse the tunnel: a
    // peer that stopped reading must not keep the connections (and the frames held for it) for
    // ever. A peer that holds the stream back for a slow program on its side is alive: this is
    // the send time-out the connection had from the HTTP library (60 s), not shorter.
    static constexpr int kPeerSendStallMs = 60000;
    // Bytes waiting for a local connection that takes none of them for this long: that connection
    // is given up, alone on its tunnel or not (its program stopped reading). Well below
    // kPeerSendStallMs (see above), far above the steps in which TCP shows a slow reader's
    // progress.
    static constexpr int kLocalStallMs = 20000;
    // How long the peer may be held back, within the last localHoldWindowMs, while a connection
    // waits for its answer, before the connections with the most bytes waiting are given up: one
    // local program that stopped reading costs the others about this much. Not much shorter: a
    // reader on a loaded machine may get no processor for some hundred milliseconds.
    static constexpr int kLocalHoldMs = 900;
    // The sliding window of localHoldMs: holds broken by short reads add up within it.
    static constexpr int kLocalHoldWindowMs = 4000;

    int peerStallMs = kPeerStallMs;
    int peerSendStallMs = kPeerSendStallMs;
    int localStallMs = kLocalStallMs;
    int localHoldMs = kLocalHoldMs;
    int localHoldWindowMs = kLocalHoldWindowMs;
};

}  // namespace wek

#endif  // WEK_TUNNELTIMELIMITS_H
