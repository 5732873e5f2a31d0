// WekPortProbe.h
//
// Whether a TCP port is free: a short HTTP (or HTTPS) request that succeeds only when something
// listens on the port.
//
// The secure probe's TLS set-up: a context of the probe's own that verifies nothing (the probe
// only asks whether a server answers), made by the installed context maker, and a
// CommonUtilsInvalidCertificateHandler that lives for the probe and hears the verification errors
// of its handshake. The process-wide TLS client side (the manager's default context and installed
// handlers) is left as it was: installing the probe's handler there would replace the handler of
// the server connection.
//
// The context maker is installed by the TLS set-up (it applies the client's minimum protocol
// setting); until then the probe requires TLS 1.2 itself. setPortProbeContextMaker may be called
// from any thread; the probe blocks up to about 250 ms per step.

#ifndef WEK_WEKPORTPROBE_H
#define WEK_WEKPORTPROBE_H

#include <cstdint>
#include <string>

#include "Poco/Net/Context.h"

namespace wek {

// Connect, send and receive time-out of the probe.
constexpr int kPortProbeTimeoutMs = 250;

// Makes a client context from the probe's parameters; may throw Poco exceptions.
using PortProbeContextMaker = Poco::Net::Context::Ptr (*)(const Poco::Net::Context::Params& params);

// Installs the maker of the secure probe's context; null restores the built-in one.
void setPortProbeContextMaker(PortProbeContextMaker maker);

// Sends GET "test-if-port-is-available.html" to host:port (over TLS when secure) with a 250 ms
// time-out and reads no answer. True when that fails (refused or timed-out connection, failed or
// refused handshake, failed send): nothing usable listens. False when the request was sent, with
// "Port '<port>' already used by other application." logged at critical level when critical is
// set, else at error level.
// The TLS set-up step: a Poco::Net::SSLContextException while the context is made is logged at
// error level (its display text, then "Verify openSSL.server.privateKeyFile and
// openSSL.server.certificateFile are correct and try again") and thrown on; any other failure
// there logs "Unexpected error while testing server port: '<system error text>'" and gives false.
// Nothing else throws.
bool testPortAvailable(std::uint16_t port, const std::string& host, bool secure, bool critical);

}  // namespace wek

#endif  // WEK_WEKPORTPROBE_H
