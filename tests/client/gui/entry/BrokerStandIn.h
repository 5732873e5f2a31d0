// BrokerStandIn.h
//
// Test helper: a connection broker stand-in on 127.0.0.2, another host than the test server's
// 127.0.0.1. It answers the broker's alive probe ("/index.pl") with "CB_IS_OKAY"; its root page is
// the sign-in form (inputs named "user", "password" and "submit", with the ids "broker-user",
// "broker-password" and "broker-submit"), which posts to "/login.pl"; "/logout" is its sign-out
// page. The page after the sign-in hands the browser over to the address given (a script sets
// the location), or, without one, only says that the user signed in.
//
// Poco's server threads answer; every operation may be called from any thread. Throws when it
// cannot bind.

#ifndef VELMORA_TEST_BROKERSTANDIN_H
#define VELMORA_TEST_BROKERSTANDIN_H

#include <string>
#include <vector>

#include "ProbeTestServer.h"

namespace wektest {

class BrokerStandIn {
public:
    // The stand-in's address: another loopback host than the test server's.
    static constexpr const char* kHost = "127.0.0.2";
    // The element ids of the sign-in form (the names are the sign-in's defaults).
    static constexpr const char* kUserId = "broker-user";
    static constexpr const char* kPasswordId = "broker-password";
    static constexpr const char* kSubmitId = "broker-submit";

    // Port 0: the system picks one. `handOver`: where the page after the sign-in sends the browser.
    explicit BrokerStandIn(const std::string& handOver = "", int port = 0);

    // "http://127.0.0.2:<port><path>".
    std::string url(const std::string& path) const { return m_server.url(path); }
    int port() const { return m_server.port(); }
    // The bodies of the sign-in form's posts, in order ("user=...&password=...&submit=...").
    std::vector<std::string> signIns() const;
    // How many times the root page was asked for.
    int rootRequests() const;

private:
    ProbeTestServer m_server;
};

}  // namespace wektest

#endif  // VELMORA_TEST_BROKERSTANDIN_H
