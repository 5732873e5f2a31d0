// ProbeTestServer.cpp

#include "ProbeTestServer.h"

#include <sstream>

#include "Poco/DeflatingStream.h"
#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/HTTPServerParams.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerResponse.h"
#include "Poco/Net/SecureServerSocket.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/StreamCopier.h"
#include "Poco/String.h"
#include "Poco/URI.h"

namespace wektest {

namespace {

// Answers HTTP or HTTPS requests from per-path replies and logs what arrived. For a request,
// Factory creates a Handler, which copies it into a ProbeRequest, gets the answer from
// ProbeTestServer::reply and writes it out. Server threads and the test's own threads share the
// routes, the request log and the stop flag, all under m_mutex.
class Handler : public Poco::Net::HTTPRequestHandler {
public:
    explicit Handler(ProbeTestServer& server) : m_server(server) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override {
        ProbeRequest recorded;
        recorded.method = request.getMethod();
        recorded.target = request.getURI();
        for (const auto& header : request) recorded.headers.emplace_back(header.first, header.second);
        // Reads the body to its end before asking for the reply, so even a stalled request is
        // logged whole.
        Poco::StreamCopier::copyToString(request.stream(), recorded.body);
        const ProbeReply reply = m_server.reply(recorded);
        response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
        // set() replaces a header of the same name, so of two entries with one name only the last
        // is sent.
        for (const auto& header : reply.headers) response.set(header.first, header.second);
        response.setContentLength(static_cast<std::streamsize>(reply.body.size()));
        response.send() << reply.body;
    }

private:
    ProbeTestServer& m_server;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit Factory(ProbeTestServer& server) : m_server(server) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        // Poco's server takes ownership of the handler and deletes it after the request.
        return new Handler(m_server);
    }

private:
    ProbeTestServer& m_server;
};

}  // namespace

std::string ProbeRequest::header(const std::string& name) const {
    for (const auto& pair : headers)
        if (Poco::icompare(pair.first, name) == 0) return pair.second;
    return "";
}

ProbeTestServer::ProbeTestServer(const std::string& certFile, const std::string& keyFile,
                                 const std::string& bind, int port)
    : m_scheme(certFile.empty() ? "http" : "https"), m_bind(bind) {
    const Poco::Net::SocketAddress address(bind, static_cast<Poco::UInt16>(port));
    Poco::Net::ServerSocket socket;
    if (certFile.empty()) {
        socket = Poco::Net::ServerSocket(address);
    } else {
        Poco::Net::Context::Ptr context = new Poco::Net::Context(
            Poco::Net::Context::SERVER_USE, keyFile, certFile, "", Poco::Net::Context::VERIFY_NONE);
        // Poco sockets are handles to a shared implementation, so the assignment keeps the TLS
        // behaviour although the variable is a plain ServerSocket.
        socket = Poco::Net::SecureServerSocket(address, 64, context);
    }
    // Read back from the bound socket, because with port 0 the number is known only now.
    m_port = socket.address().port();
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    // A stalled reply keeps its thread until the destructor runs, so eight of them leave none for
    // further connections.
    params->setMaxThreads(8);
    m_server.reset(new Poco::Net::HTTPServer(new Factory(*this), socket, params));
    m_server->start();
}

ProbeTestServer::~ProbeTestServer() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so a thread about to wait in reply() cannot miss the wake-up. The
        // lock ends before stopAll, since woken threads need it to return.
        m_stopping = true;
    }
    m_released.notify_all();
    m_server->stopAll(true);
}

void ProbeTestServer::route(const std::string& path, ProbeReply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = std::move(reply);
}

void ProbeTestServer::routeOnce(const std::string& path, ProbeReply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onceRoutes[path].push_back(std::move(reply));
}

std::string ProbeTestServer::url(const std::string& path) const {
    return m_scheme + "://" + m_bind + ":" + std::to_string(m_port) + path;
}

std::vector<ProbeRequest> ProbeTestServer::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

ProbeReply ProbeTestServer::reply(const ProbeRequest& request) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_requests.push_back(request);
    // The lookup uses the decoded path without the query: "/a%20b?x=1" finds the route "/a b".
    const std::string path = Poco::URI(request.target).getPath();
    ProbeReply reply;
    std::vector<ProbeReply>& once = m_onceRoutes[path];
    const auto found = m_routes.find(path);
    // Queued replies go first: after routeOnce with 503 and route with 200, a path answers 503,
    // then 200.
    if (!once.empty()) {
        reply = once.front();
        once.erase(once.begin());
    } else if (found != m_routes.end()) {
        reply = found->second;
    } else {
        reply.status = 404;
        reply.body = "missing";
    }
    // Waiting releases the mutex, so other requests and route changes go on meanwhile.
    if (reply.stall) m_released.wait(lock, [this] { return m_stopping; });
    return reply;
}

std::string gzipped(const std::string& text) {
    std::ostringstream out;
    Poco::DeflatingOutputStream deflating(out, Poco::DeflatingStreamBuf::STREAM_GZIP);
    deflating << text;
    // Writes the remaining compressed data and the gzip trailer; without it out.str() would be cut
    // short.
    deflating.close();
    return out.str();
}

}  // namespace wektest
