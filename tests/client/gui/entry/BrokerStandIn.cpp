// BrokerStandIn.cpp

#include "BrokerStandIn.h"

#include "Poco/URI.h"

namespace wektest {

namespace {

// Wraps the body in a minimal HTML page. The body is inserted verbatim, so callers pass finished
// markup.
ProbeReply page(const std::string& body) {
    ProbeReply reply;
    reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    reply.body =
        "<!DOCTYPE html><html><head><title>Connection Broker</title></head><body>" + body + "</body></html>";
    return reply;
}

}  // namespace

BrokerStandIn::BrokerStandIn(const std::string& handOver, int port) : m_server("", "", kHost, port) {
    ProbeReply alive;
    alive.headers.emplace_back("Content-Type", "text/plain");
    alive.body = "CB_IS_OKAY";
    m_server.route("/index.pl", alive);
    // The action and method must match what signIns() filters on. The name attributes become the
    // keys of the posted body; the ids don't travel with it.
    m_server.route("/", page(std::string("<form method=\"post\" action=\"/login.pl\">") +
                             "<input type=\"text\" name=\"user\" id=\"" + kUserId + "\">" +
                             "<input type=\"password\" name=\"password\" id=\"" + kPasswordId + "\">" +
                             "<input type=\"submit\" name=\"submit\" id=\"" + kSubmitId +
                             "\" value=\"Sign in\"></form>"));
    // The address goes unescaped into a single-quoted script string, so it must not contain a
    // quote or backslash. The reply is fixed here, whatever credentials are posted later.
    m_server.route("/login.pl", handOver.empty() ? page("<p>Signed in</p>")
                                                 : page("<p>Opening your desktop</p><script>location.href='" +
                                                        handOver + "';</script>"));
    m_server.route("/logout", page("<p>Signed out</p>"));
}

// Filters the server's request record afresh on each call, keeping no state here.
std::vector<std::string> BrokerStandIn::signIns() const {
    std::vector<std::string> bodies;
    for (const ProbeRequest& request : m_server.requests())
        if (request.method == "POST" && Poco::URI(request.target).getPath() == "/login.pl")
            bodies.push_back(request.body);
    return bodies;
}

int BrokerStandIn::rootRequests() const {
    int count = 0;
    // Counts requests of any method: "/?a=b" counts, the probe's "/index.pl" doesn't.
    for (const ProbeRequest& request : m_server.requests())
        if (Poco::URI(request.target).getPath() == "/") ++count;
    return count;
}

}  // namespace wektest
