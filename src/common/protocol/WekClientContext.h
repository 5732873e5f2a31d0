// WekClientContext.h
//
// Every TLS context the client builds for its own connections (the server's sockets and ticket
// requests, the address and page probes, the port probe) is made here, so that each one holds the
// client's minimum protocol setting. The setting is "openSSL.client.requireTLSv1_2" (filled from
// its server key by the TLS set-up, "true" by default) with its neighbours: the highest version
// whose key is true is the floor. An absent "openSSL.client.requireTLSv1_2" counts as true, so a
// context made before the set-up, or without a configuration, still refuses TLS 1.0 and 1.1.
//
// No state of its own; reads the registry's configuration (which locks itself); any thread. Logs
// nothing but the conversion's warning for a value that is no truth value (these keys hold no
// secret).

#ifndef WEK_WEKCLIENTCONTEXT_H
#define WEK_WEKCLIENTCONTEXT_H

#include "Poco/Net/Context.h"

namespace wek {

// The floor the settings ask for: PROTO_TLSV1_3, PROTO_TLSV1_2, PROTO_TLSV1_1 or PROTO_TLSV1
// ("openSSL.client.requireTLSv1_3", "..._2", "..._1", "..._0" or "...requireTLSv1", first true
// wins); PROTO_SSLV2 when none is true (no floor beyond the library's). A text that is not a
// truth value takes the key's default, with the conversion's warning.
Poco::Net::Context::Protocols clientMinimumProtocol();

// A new context for client use (TLS_CLIENT_USE) with `params` as given and the floor above
// required. Throws Poco::Net::SSLContextException (or another Poco exception) when the library
// refuses the parameters.
Poco::Net::Context::Ptr makeClientContext(const Poco::Net::Context::Params& params);

}  // namespace wek

#endif  // WEK_WEKCLIENTCONTEXT_H
