// TunnelTimeLimits.h
//
// How long a port tunnel waits for its peer before it gives up on it. A plain value, copied into
// the tunnel when it is built; the defaults are the tunnel's own, and tests give shorter ones.

#ifndef WEK_TUNNELTIMELIMITS_H
#define WEK_TUNNELTIMELIMITS_H

namespace wek {

struct TunnelTimeLimits {
    // Frames waiting for a peer that takes nothing for this long, or a frame from the peer that
    // stops half-way this long, collapse the tunnel: a peer that stops reading must not keep the
    // connections (and the frames held for it) for ever.
    static constexpr int kPeerStallMs = 5000;

    int peerStallMs = kPeerStallMs;
};

}  // namespace wek

#endif  // WEK_TUNNELTIMELIMITS_H
