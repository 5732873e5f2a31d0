// NativeClientServerConnection.cpp

#include "NativeClientServerConnection.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>

#include "AnswerDeadline.h"
#include "AnswerHead.h"
#include "ClientGlobalSettings.h"
#include "MyInvalidCertificateHandler.h"
#include "NativeClient.h"
#include "RawHeadResponse.h"
#include "Poco/Net/HTMLForm.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Net/NameValueCollection.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/SSLManager.h"
#include "Poco/Net/WebSocket.h"
#include "WekClientContext.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekScopedLock.h"
#include "WekStringUtils.h"
#include "TlsSessionWithin.h"
#include "TunnelWebSocketURI.h"
#include "WekWebSocket.h"

namespace wek {

std::atomic<bool> NativeClientServerConnection::s_serverConnectLogged{false};

namespace {

std::string systemErrorText() {
    return std::strerror(errno);
}

using Clock = std::chrono::steady_clock;

// The thing a ticket answer brings, as its refusal lines name it.
const char* const kTicket = "authToken";

std::string portText(int port) {
    return std::to_string(static_cast<unsigned short>(port));
}

// The CSRF token and prefix of the native client, each read under its lock.
void readClientValues(std::string& prefix, std::string& csrfToken) {
    prefix = NativeClient::getServerPathPrefix();
    csrfToken = NativeClient::getCsrfToken();
}

Poco::Net::NameValueCollection sessionCookies(const SessionValueSnapshot& values) {
    Poco::Net::NameValueCollection cookies;
    cookies.add(getCookieName(values.secureConnection), values.cookieValue);
    return cookies;
}

// The line of a ticket request that failed with `failure`.
void logTicketFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Poco::Net::NetException& e) {
        if (e.message().empty())
            WekLogger::critical("Error retrieving authToken from server: '" + std::to_string(e.code()) + "'");
        else
            WekLogger::critical("Error retrieving authToken from server: \"" + e.message() + "\" " +
                                std::to_string(e.code()));
    } catch (const Poco::Exception& e) {
        // A time-out carries no message: its name says what ended the request.
        WekLogger::critical("Error retrieving authToken from server: \"" +
                            (e.message().empty() ? std::string(e.name()) : e.message()) + "\"");
    } catch (...) {
        WekLogger::critical("Error retrieving authToken from server: '" + systemErrorText() + "'");
    }
}

}  // namespace

NativeClientServerConnection::NativeClientServerConnection(std::string host, Clock::duration answerLimit)
    : m_host(std::move(host)), m_answerLimit(answerLimit) {
    if (!SessionValues::get().secureConnection) return;
    WekLogger::debug("Initializing ssl session");
    try {
        Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> handler = new MyInvalidCertificateHandler;
        Poco::Net::Context::Ptr context = Poco::Net::SSLManager::instance().defaultClientContext();
        Poco::Net::SSLManager::instance().initializeClient(nullptr, handler, context);
    } catch (const Poco::Exception& e) {
        // A TLS configuration the library refuses: the sessions use contexts of their own, so
        // the connection goes on with the manager as it is.
        WekLogger::error("Can't initialize ssl client: " + e.displayText());
    }
}

NativeClientServerConnection::~NativeClientServerConnection() = default;

ServerSocketURLs NativeClientServerConnection::buildURLs(const std::string& host, bool secure, int port,
                                                         const std::string& prefix, const std::string& path) {
    ServerSocketURLs urls;
    urls.base = std::string(secure ? "https://" : "http://") + normalizeIPv6Address(host);
    urls.socketURL = urls.base + prefix + path;
    urls.ticketTarget = prefix + "/resource-ticket";
    const bool defaultPort = secure ? port == 443 : port == 80;
    urls.origin = defaultPort ? urls.base : urls.base + ":" + std::to_string(port);
    return urls;
}

Poco::Net::HTTPClientSession* NativeClientServerConnection::connectSession() {
    return connectSession(SessionValues::get());
}

Poco::Net::HTTPClientSession* NativeClientServerConnection::connectSession(
    const SessionValueSnapshot& values) {
    const bool secure = values.secureConnection;
    const unsigned short port = static_cast<unsigned short>(values.serverPort);
    try {
        if (secure) {
            // Loopback servers get the name check too (the library skips it in relaxed mode);
            // a session that ignores certificate errors also ignores a wrong name.
            Poco::Net::Context::Params params;
            params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
            params.loadDefaultCAs = true;
            m_context = makeClientContext(params);
            m_context->enableExtendedCertificateVerification(!values.ignoreSSLErrors);
        }
        if (!s_serverConnectLogged.load()) {
            WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_SMGNT,
                         (secure ? "Connecting securely to server '" : "Connecting to server '")
                             << m_host << "' at port " << port);
        }
        Poco::Net::HTTPClientSession* session =
            secure ? new Poco::Net::HTTPSClientSession(m_host, port, m_context)
                   : new Poco::Net::HTTPClientSession(m_host, port);
        if (!s_serverConnectLogged.load()) {
            WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET,
                         "Connected to server '" << m_host << "' at port " << port);
            s_serverConnectLogged = true;
        }
        return session;
    } catch (const Poco::Exception& e) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET, "Connecting to server failed: " << e.displayText());
        WekLogger::critical(
            std::string(secure ? "Can't connect securely to server '" : "Can't connect to server '") +
            m_host + "' at port " + portText(port));
        return nullptr;
    } catch (...) {
        WekLogger::critical(
            std::string(secure ? "Can't connect securely to server '" : "Can't connect to server '") +
            m_host + "' at port " + portText(port));
        return nullptr;
    }
}

void NativeClientServerConnection::openSecureWithin(const SessionValueSnapshot& values,
                                                    std::unique_ptr<Poco::Net::HTTPClientSession>& session) {
    if (!values.secureConnection) return;
    // The TCP connect and the whole TLS hand-shake within the step's time-out: a peer that never
    // answers the hello holds the caller no longer. Throws as the connect would.
    session.reset(openTlsSessionWithin(m_host, static_cast<Poco::UInt16>(values.serverPort), m_context,
                                       Poco::Timespan(kTicketTimeoutSeconds, 0)));
}

bool NativeClientServerConnection::requestTicket(const SessionValueSnapshot& values,
                                                 const ServerSocketURLs& urls, const std::string& csrfToken,
                                                 std::string& ticket) {
    std::unique_ptr<Poco::Net::HTTPClientSession> session(connectSession(values));
    if (!session) {
        WekLogger::error("Can't establish connection to server");
        return false;
    }
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET, "Connecting websocket to " << urls.socketURL);

    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, urls.ticketTarget,
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    // An open TLS session knows no host of its own.
    request.setHost(m_host, static_cast<Poco::UInt16>(values.serverPort));
    request.setCookies(sessionCookies(values));
    Poco::Net::HTMLForm form;
    form.set("uri", urls.socketURL);
    form.set("CSRFToken", csrfToken);
    form.prepareSubmit(request);
    request.set("Origin", urls.origin);
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_AUTH | WEK_COMP_NET,
                 "Requesting authToken for URI '" << urls.socketURL << "', origin " << urls.origin);

    // Each read waits at most the step's time-out; the watch bounds the whole answer.
    AnswerDeadline watch;
    RawHeadResponse response;
    try {
        openSecureWithin(values, session);
        session->setTimeout(Poco::Timespan(kTicketTimeoutSeconds, 0));
        std::ostream& body = session->sendRequest(request);
        form.write(body);
        const Clock::time_point deadline = Clock::now() + m_answerLimit;
        watch.arm(session->socket(), deadline);
        std::istream& in = session->receiveResponse(response);
        // The library ends a head cut off inside a field as if it were whole: nothing of it is taken.
        if (watch.passed()) {
            WekLogger::error(AnswerHead::notCompleteLine(kTicket, m_answerLimit));
            return false;
        }
        // A field line with anything but a token before its colon ("Transfer-Encoding : chunked")
        // is no field the library knows, yet another reader may take it; a line with no colon, or
        // a head the library ended before its empty line, leaves the rest of the head to be read
        // as the ticket: nothing of the head is taken.
        if (!AnswerHead::fieldsPass(response, true, kTicket)) return false;
        long long length = -1;
        if (!AnswerHead::lengthPasses(response, kTicket, length)) return false;
        if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK || length <= 0) {
            WekLogger::notice("Received " + std::to_string(static_cast<int>(response.getStatus())) +
                              " status during authTokenRequest, response length: " + std::to_string(length));
            return false;
        }
        // A length beside a transfer coding says nothing of the body: the ticket inside is not
        // taken, whichever way the library would decode it.
        bool chunked = false;
        if (!AnswerHead::transferCodingPasses(response, length, false, kTicket, chunked)) return false;
        if (!readResponseBodyUntil(in, length, kTicket, ticket, deadline, m_answerLimit)) return false;
        // The ticket is the whole body: one that ended early (a server that closed, or went
        // silent until the read's time-out) is no ticket.
        if (ticket.size() != static_cast<unsigned long long>(length)) {
            WekLogger::error("Refusing authToken from server: ended after " + std::to_string(ticket.size()) +
                             " of " + std::to_string(length) + " bytes");
            ticket.clear();
            return false;
        }
        return true;
    } catch (const Poco::Exception&) {
        // An answer cut off at its deadline ends the library's read with an exception of its own.
        if (watch.passed()) {
            WekLogger::error(AnswerHead::notCompleteLine(kTicket, m_answerLimit));
            return false;
        }
        // A length the library cannot read (a comma list, a number past its range) ends the
        // head's reading with an exception too; the head is judged as far as it came.
        long long length = -1;
        if (!AnswerHead::fieldsPass(response, false, kTicket) ||
            !AnswerHead::lengthPasses(response, kTicket, length))
            return false;
        logTicketFailure(std::current_exception());
    } catch (...) {
        logTicketFailure(std::current_exception());
    }
    return false;
}

WekWebSocket* NativeClientServerConnection::upgrade(const SessionValueSnapshot& values,
                                                    const ServerSocketURLs& urls,
                                                    const std::string& description, bool isVideo,
                                                    const std::string& ticket) {
    std::unique_ptr<Poco::Net::HTTPClientSession> session(connectSession(values));
    if (!session) {
        WekLogger::error("Can't establish websocket session to server");
        return nullptr;
    }
    std::unique_ptr<WekWebSocket> socket;
    try {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, urls.socketURL,
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        request.setHost(m_host, static_cast<Poco::UInt16>(values.serverPort));
        request.setCookies(sessionCookies(values));
        request.set("Origin", urls.origin);
        Poco::Net::HTTPResponse response;
        openSecureWithin(values, session);
        socket.reset(new WekWebSocket(new Poco::Net::WebSocket(*session, request, response), isVideo, false,
                                      description));
        socket->setReceiveTimeout(kInitialReceiveTimeoutMs);
    } catch (const Poco::Net::WebSocketException& e) {
        WekLogger::critical("Can't establish web socket connection to server: \"" + e.message() + "\" " +
                            std::to_string(e.code()));
        return nullptr;
    } catch (const Poco::Net::NetException& e) {
        WekLogger::critical("Can't establish socket connection to server: \"" + e.message() + "\" " +
                            std::to_string(e.code()));
        return nullptr;
    } catch (const Poco::Exception& e) {
        WekLogger::critical("Can't establish network connection to server: \"" + e.message() + "\"");
        return nullptr;
    } catch (...) {
        WekLogger::critical("Can't establish any connection to server: '" + systemErrorText() + "'");
        return nullptr;
    }

    if (!sendTicket(socket.get(), ticket)) return nullptr;
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET, "WebSocket " << urls.socketURL << " connected");
    return socket.release();
}

bool NativeClientServerConnection::readResponseBody(std::istream& in, long long length,
                                                    const std::string& what, std::string& body,
                                                    Clock::duration limit) {
    return readResponseBodyUntil(in, length, what, body, Clock::now() + limit, limit);
}

bool NativeClientServerConnection::readResponseBodyUntil(std::istream& in, long long length,
                                                         const std::string& what, std::string& body,
                                                         Clock::time_point deadline, Clock::duration limit) {
    body.clear();
    if (length > kMaxResponseBody) {
        WekLogger::error(tooLargeLine(what));
        return false;
    }
    // One receive (at most one time-out) per step: the deadline bounds the whole body.
    char chunk[kTicketReadChunk];
    while (in.peek() != std::char_traits<char>::eof()) {
        body.append(chunk, static_cast<size_t>(in.readsome(chunk, sizeof chunk)));
        if (body.size() > static_cast<size_t>(kMaxResponseBody)) {
            body.clear();
            WekLogger::error(tooLargeLine(what));
            return false;
        }
        if (Clock::now() >= deadline) break;
    }
    // Past the deadline the body is not taken, also when it ended only then (a watch that shut
    // the connection down ends the stream as if the server had).
    if (Clock::now() >= deadline) {
        body.clear();
        WekLogger::error(AnswerHead::notCompleteLine(what, limit));
        return false;
    }
    return true;
}

std::string NativeClientServerConnection::tooLargeLine(const std::string& what) {
    return AnswerHead::refusalLine(what, "larger than " + std::to_string(kMaxResponseBody) + " bytes");
}

bool NativeClientServerConnection::sendTicket(WekWebSocket* socket, const std::string& ticket) {
    bool sent = false;
    errno = 0;
    try {
        sent = socket->sendFrame(ticket.data(), static_cast<int>(ticket.size())) ==
               static_cast<int>(ticket.size());
    } catch (...) {
        sent = false;
    }
    if (sent) return true;
    // The server closes a socket whose ticket did not arrive whole: it is of no use to the caller.
    WekLogger::error("Can't send auth message to server, '" + systemErrorText() + "'");
    try {
        socket->close(true);
    } catch (...) {
    }
    return false;
}

WekWebSocket* NativeClientServerConnection::connectWebSocket(std::string description, std::string path,
                                                             bool isVideo) {
    const SessionValueSnapshot values = SessionValues::get();
    std::string prefix;
    std::string csrfToken;
    readClientValues(prefix, csrfToken);
    const ServerSocketURLs urls = buildURLs(m_host, values.secureConnection, values.serverPort, prefix, path);

    std::string ticket;
    if (!requestTicket(values, urls, csrfToken, ticket)) return nullptr;
    return upgrade(values, urls, description, isVideo, ticket);
}

WekWebSocket* NativeClientServerConnection::connectCtrlSocket(std::string clientId) {
    WekLogger::debug("Control connection request to server (" + m_host + ")");
    return connectWebSocket(clientId, "/ws/desktop/native-ctrl/" + clientId, false);
}

WekWebSocket* NativeClientServerConnection::connectVideoSocket(std::string clientId, int display) {
    WekLogger::debug("Video connection request to server (" + m_host + ") for session '" +
                     std::to_string(display) + "'");
    return connectWebSocket(clientId, "/ws/desktop/screen/" + clientId + "/" + std::to_string(display), true);
}

WekWebSocket* NativeClientServerConnection::connectTunnelSocket(std::string clientId, int type,
                                                                std::string tunnelId, int serverPort,
                                                                int clientPort) {
    WekLogger::debug("Tunnel connection request to server");
    return connectWebSocket(
        clientId, generateTunnelWebSocketURI(clientId, type, tunnelId, serverPort, clientPort), false);
}

}  // namespace wek
