// TlsSessionWithin.h
//
// An HTTPS client session whose connection is opened at once, with the TCP connect and the whole
// TLS hand-shake (certificate checks included) bounded by one time-out. The library's own
// connect bounds each blocking read of the hand-shake separately and retries, so a peer that
// accepts the connection and never answers the hello would hold a caller for several times the
// time-out.
//
//     std::unique_ptr<Poco::Net::HTTPSClientSession> session(
//         openTlsSessionWithin("desk.example", 8443, context, Poco::Timespan(12, 0)));
//     Poco::Net::HTTPRequest request("GET", "/");
//     request.setHost("desk.example", 8443);          // the session knows no host of its own
//     session->sendRequest(request);
//
// Blocking, at most the time-out (plus what the certificate handler takes when it asks).
// Any thread. Logs nothing.

#ifndef WEK_TLSSESSIONWITHIN_H
#define WEK_TLSSESSIONWITHIN_H

#include <string>

#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Timespan.h"

namespace wek {

// Resolves `host`, connects to it at `port` and completes the TLS hand-shake with `context`
// (server name `host`, certificate checks as the context and the TLS manager's handler say), all
// within `timeout`. Returns a new session over that connection, owned by the caller, whose send
// and receive time-outs are `timeout`; it has no host or port of its own, so each request must
// carry its Host header, and it cannot reconnect. Throws Poco::TimeoutException when the time-out
// ran out, and what the connect, the hand-shake or the certificate checks throw otherwise
// (Poco::Exception).
Poco::Net::HTTPSClientSession* openTlsSessionWithin(const std::string& host, Poco::UInt16 port,
                                                    Poco::Net::Context::Ptr context, Poco::Timespan timeout);

}  // namespace wek

#endif  // WEK_TLSSESSIONWITHIN_H
