// WekPortProbe.h
//
// Whether a TCP port is free: a short HTTP (or HTTPS) request that succeeds only when something
// listens on the port. The secure probe uses a TLS context of its own that verifies nothing; it
// leaves the process-wide TLS client set-up (context, certificate and passphrase handlers) as it
// found it.

#ifndef WEK_WEKPORTPROBE_H
#define WEK_WEKPORTPROBE_H

#include <cstdint>
#include <string>

namespace wek {

// Connect, send and receive time-out of the probe.
constexpr int kPortProbeTimeoutMs = 250;

// Sends GET "test-if-port-is-available.html" to host:port (over TLS when secure) with a 250 ms
// time-out and reads no answer. True when that fails (refused or timed-out connection, failed
// handshake, failed send): nothing usable listens. False when the request was sent, with "Port
// '<port>' already used by other application." logged at critical level when critical is set,
// else at error level. Never throws; blocks up to about 250 ms per step.
bool testPortAvailable(std::uint16_t port, const std::string& host, bool secure, bool critical);

}  // namespace wek

#endif  // WEK_WEKPORTPROBE_H
