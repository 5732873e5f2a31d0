// TunnelTimeLimits.h
//
// How long a port tunnel waits for its peer and for its local connections before it gives up on
// them. A plain value, copied into the tunnel when it is built; the defaults are the tunnel's
// own, and tests give shorter ones.
//
// A local connection is "given up" when its waiting bytes are dropped: it is closed with a reset
// (never with the end of the stream) and its close is announced to the peer; the tunnel and its
// other connections carry on. Only a program that reads nothing is given up; TunnelHoldRules.h
// holds the rules.
//
// The far end of a tunnel is held back by this end for as long as a local program here reads
// slowly: it sees its frames move as that program reads. So peerSendStallMs must stay well above
// localStallMs: an end gives up a local program that stopped before the other end could take the
// tunnel for dead.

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
    // Bytes waiting for a local program that reads none of them for this long: it is given up,
    // alone on its tunnel or not (it stopped reading). Well below kPeerSendStallMs (see above).
    static constexpr int kLocalStallMs = 20000;
    // Bytes waiting for a local program that reads none of them for this long, while the peer
    // is held back and another connection waits for its answer: everyone waits behind them, so
    // such a program goes sooner. A program that pauses for a second or two, or gets no
    // processor for a while on a loaded machine, is not given up.
    static constexpr int kLocalStallBesideWaitingMs = 8000;

    int peerStallMs = kPeerStallMs;
    int peerSendStallMs = kPeerSendStallMs;
    int localStallMs = kLocalStallMs;
    int localStallBesideWaitingMs = kLocalStallBesideWaitingMs;
};

}  // namespace wek

#endif  // WEK_TUNNELTIMELIMITS_H
