// TlsSessionWithin.cpp

#include "TlsSessionWithin.h"

#include <chrono>

#include "Poco/Exception.h"
#include "Poco/Net/SecureStreamSocket.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/StreamSocket.h"

namespace wek {

namespace {

using Clock = std::chrono::steady_clock;

// A session over a connection opened beforehand. It has no host: the library would otherwise
// drop the connection before a request without keep-alive and open one of its own (and its
// constructor that takes a connected socket refuses to set the default port).
class OpenedTlsSession : public Poco::Net::HTTPSClientSession {
public:
    OpenedTlsSession(Poco::Net::Context::Ptr context, const Poco::Net::SecureStreamSocket& socket)
        : Poco::Net::HTTPSClientSession(context) {
        attachSocket(socket);
    }
};

// What is left of the time-out; throws once nothing is.
Poco::Timespan remaining(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw Poco::TimeoutException("TLS hand-shake not completed in time");
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(left));
}

}  // namespace

Poco::Net::HTTPSClientSession* openTlsSessionWithin(const std::string& host, Poco::UInt16 port,
                                                    Poco::Net::Context::Ptr context, Poco::Timespan timeout) {
    const Clock::time_point deadline = Clock::now() + std::chrono::microseconds(timeout.totalMicroseconds());
    Poco::Net::StreamSocket plain;
    plain.connect(Poco::Net::SocketAddress(host, port), remaining(deadline));
    // Without blocking, the hand-shake returns whenever it waits for the peer: each wait is
    // bounded by what is left of the time-out.
    plain.setBlocking(false);
    Poco::Net::SecureStreamSocket secure = Poco::Net::SecureStreamSocket::attach(plain, host, context);
    for (;;) {
        const int result = secure.completeHandshake();
        if (result == 1) break;
        const int mode = result == Poco::Net::SecureStreamSocket::ERR_SSL_WANT_WRITE
                             ? Poco::Net::Socket::SELECT_WRITE
                             : Poco::Net::Socket::SELECT_READ;
        if (!secure.poll(remaining(deadline), mode)) remaining(deadline);
    }
    secure.verifyPeerCertificate(host);
    secure.setBlocking(true);
    secure.setSendTimeout(timeout);
    secure.setReceiveTimeout(timeout);
    auto* session = new OpenedTlsSession(context, secure);
    session->setTimeout(timeout);
    return session;
}

}  // namespace wek
