// WekTunnelConnection.h
//
// The record of one TCP connection forwarded through a tunnel: its local socket (owned), the id
// it has on the wire, the name of its maker (for log lines), the traffic counters of both
// directions, the bytes from the peer that wait for the local socket and what the tunnel needs to
// judge whether it waits for the peer and whether its program reads (TunnelHoldRules). Owned by
// whichever list of its tunnel holds it; used by one thread at a time.
//
// Destroying a record logs its counters (debug level, never any payload):
//     <name>-con-<id>: Packet/Bytes received <packets>/<bytes>
//     <name>-con-<id>: Packet/Bytes sent <packets>/<bytes>
// and closes the socket: with the end of the stream (FIN) after the last byte written when the
// connection was not cut, otherwise with a reset (SO_LINGER 0), so that the local program sees an
// error and never takes a cut stream for a whole one; the reset is logged with the count:
//     <name>-con-<id>: Reset, <bytes> bytes from the peer dropped

#ifndef WEK_WEKTUNNELCONNECTION_H
#define WEK_WEKTUNNELCONNECTION_H

#include <cstdint>
#include <string>

#include "Poco/Net/StreamSocket.h"
#include "LoopbackReadMeter.h"
#include "Poco/Clock.h"
#include "TunnelLocalQueue.h"
#include "TunnelReadCredit.h"

namespace wek {

class WekTunnelConnection {
public:
    // Takes over `socket` (a copy of the handle; the record closes it). Counters start at 0.
    WekTunnelConnection(const Poco::Net::StreamSocket& socket, std::uint32_t id, const std::string& name);
    // Logs the counters and closes the socket (reset when bytes were dropped). Never throws.
    ~WekTunnelConnection();

    // Drops every byte that waits for the local socket and marks the connection cut: it ends with
    // a reset, whatever comes later. Returns the bytes dropped now.
    std::uint64_t cut();
    bool isCut() const { return m_cut; }

    WekTunnelConnection(const WekTunnelConnection&) = delete;
    WekTunnelConnection& operator=(const WekTunnelConnection&) = delete;

    Poco::Net::StreamSocket m_socket;
    std::uint32_t m_id;
    std::string m_name;
    // Local to peer: data packets and payload bytes sent for this connection.
    std::uint64_t m_packetsSent = 0;
    std::uint64_t m_bytesSent = 0;
    // Peer to local: data packets and payload bytes received for this connection.
    std::uint64_t m_packetsReceived = 0;
    std::uint64_t m_bytesReceived = 0;
    // Set once the close of this connection was announced or received: nothing more is sent to
    // the peer or taken from the peer for it, and the loop drops it at the start of a pass once
    // nothing waits in m_toLocal (a close from the peer comes after all its bytes).
    bool m_closing = false;
    // Bytes from the peer that the local socket did not take yet, and when its program was last
    // seen reading (its socket took bytes, or the program read what its socket holds), or when
    // they began to wait.
    TunnelLocalQueue m_toLocal;
    Poco::Clock m_localProgress;
    // What its socket took and its program read, and how far the peer was let on for it
    // (TunnelReadCredit); its program is looked at only while the socket takes nothing, and
    // when that was last done.
    TunnelReadCredit::Account m_account;
    LoopbackReadMeter m_readMeter;
    Poco::Clock m_programLooked;
    // Set once the local end shut down its sending side: its socket is not read any more.
    bool m_localEnded = false;

    // Whether the last payload of this connection went to the peer with none back since (its local
    // program may wait for an answer).
    bool m_awaitingPeer = false;

private:
    // Drops what waits for the local socket (the connection is cut when there was any).
    std::uint64_t dropWaiting();

    // Bytes from the peer dropped by cut() (waiting ones at destruction are added then).
    std::uint64_t m_bytesDropped = 0;
    bool m_cut = false;
};

}  // namespace wek

#endif  // WEK_WEKTUNNELCONNECTION_H
