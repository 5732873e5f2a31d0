// ProbeTestServer.h
//
// Test helper: a small HTTP or HTTPS server on a loopback address whose replies are set per path
// (status, headers, body, or a stall that holds the reply until the server ends), or given for
// the next request of a path only. Records every request (method, target, headers, body). Poco's
// server threads answer; every operation may be called from any thread; the destructor releases
// stalled requests and stops the server.

#ifndef VELMORA_TEST_PROBETESTSERVER_H
#define VELMORA_TEST_PROBETESTSERVER_H

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Poco/Net/HTTPServer.h"

namespace wektest {

struct ProbeReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Hold the reply until the server ends.
    bool stall = false;
};

struct ProbeRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The value of the first header `name` (case-insensitive), "" when absent.
    std::string header(const std::string& name) const;
};

class ProbeTestServer {
public:
    // Plain HTTP when `certFile` is empty. Port 0: the system picks one. Throws when it cannot bind.
    explicit ProbeTestServer(const std::string& certFile = "", const std::string& keyFile = "",
                             const std::string& bind = "127.0.0.1", int port = 0);
    ~ProbeTestServer();

    // The reply for requests whose path (without query) is `path`; unknown paths get 404 "missing".
    void route(const std::string& path, ProbeReply reply);
    // A reply for the next request of `path` only, before its route's reply (queued in order).
    void routeOnce(const std::string& path, ProbeReply reply);
    // "<scheme>://<bind>:<port><path>".
    std::string url(const std::string& path) const;
    int port() const { return m_port; }
    std::vector<ProbeRequest> requests() const;

    // --- used by the request handler ---
    ProbeReply reply(const ProbeRequest& request);

private:
    std::string m_scheme;
    std::string m_bind;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stopping = false;
    std::map<std::string, ProbeReply> m_routes;
    std::map<std::string, std::vector<ProbeReply>> m_onceRoutes;
    std::vector<ProbeRequest> m_requests;
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
};

// `text` compressed in the gzip format.
std::string gzipped(const std::string& text);

}  // namespace wektest

#endif  // VELMORA_TEST_PROBETESTSERVER_H
