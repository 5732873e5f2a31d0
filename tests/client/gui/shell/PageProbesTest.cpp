// Page downloads and probes against local servers over HTTP and TLS.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "MyInvalidCertificateHandler.h"
#include "OldTlsServer.h"
#include "PageProbeFixture.h"
#include "PageProbes.h"
#include "ProbeTestServer.h"
#include "ServerPageIdentity.h"
#include "TestCertificates.h"
#include "TestServer.h"

using testing::HasSubstr;
using wektest::ProbeReply;
using wektest::ProbeTestServer;

namespace {

// Runs urlDownload, isServerURL and isBrokerURL against local servers and judges them by four
// things: the result, the content string, the requests that reached the server and the captured
// log lines. One table of statuses, redirects and encodings serves both plain HTTP and TLS. The
// TLS context and the certificate warning exist once per process, so some expectations allow for
// what earlier tests did. This password is put into addresses so that tests can check that it
// stays out of the log.
const char* const kPassword = "S3cr3t!";

// One set of certificates per process: the probes' TLS context loads the trusted authorities once.
// The test authority becomes one the system trusts (SSL_CERT_FILE).
wektest::TestCertificates& certificates() {
    static wektest::TestCertificates made;
    // Being static, this runs once, on the first call and after the certificate files are made.
    // That call has to come before the trusted authorities are loaded, or the variable is set too
    // late to count.
    static const bool trusted = ::setenv("SSL_CERT_FILE", made.authority().c_str(), 1) == 0;
    (void)trusted;
    return made;
}

// The log form of a test server's address (the scheme follows the port, not the address).
std::string logged(const ProbeTestServer& server, const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(server.port()) + path;
}

ProbeReply reply(int status, const std::string& body,
                 std::vector<std::pair<std::string, std::string>> headers = {}) {
    ProbeReply r;
    r.status = status;
    r.body = body;
    r.headers = std::move(headers);
    return r;
}

void routeStatusTable(ProbeTestServer& server) {
    server.route("/ok", reply(200, "ok body"));
    server.route("/forbidden", reply(403, "forbidden body"));
    server.route("/error", reply(500, "error body"));
    // The two gzip routes differ in the case of the encoding name: the table expects "gzip" to be
    // inflated and "GZIP" to leave the body as it came.
    server.route("/gz", reply(200, wektest::gzipped("inflated body"), {{"Content-Encoding", "gzip"}}));
    server.route("/GZ", reply(200, "as it came", {{"Content-Encoding", "GZIP"}}));
    server.route("/redirect", reply(302, "moved", {{"Location", "/signin.html"}}));
    server.route("/signin.html", reply(200, "sign in"));
    // The chain runs from /r1 to /r2 and so on up to /r5, which points to /r6, a path without a
    // route. It is longer than the download is expected to follow, so the limit on redirects ends
    // it, not the end of the chain.
    for (int i = 1; i <= 5; ++i)
        server.route("/r" + std::to_string(i),
                     reply(302, "hop " + std::to_string(i), {{"Location", "/r" + std::to_string(i + 1)}}));
    server.route("/noloc", reply(302, "no location"));
    server.route("/multi", reply(300, "choices"));
}

class PageProbesTest : public wektest::PageProbeFixture {
protected:
    // Runs the status table against `server` (plain or TLS).
    void checkStatusTable(ProbeTestServer& server) {
        routeStatusTable(server);
        struct Case {
            const char* path;
            bool read;
            const char* body;
            const char* lastTarget;
        };
        // A 403 or 500 still counts as a page that was read, while 300 and 404 do not. From /r1
        // three redirects are followed, to /r2, /r3 and /r4; the fourth 302 is then taken as the
        // page itself, which gives "hop 4". A 302 without a Location is also taken as it is.
        const Case cases[] = {
            {"/ok", true, "ok body", "/ok"},
            {"/forbidden", true, "forbidden body", "/forbidden"},
            {"/error", true, "error body", "/error"},
            {"/gz", true, "inflated body", "/gz"},
            {"/GZ", true, "as it came", "/GZ"},
            {"/redirect", true, "sign in", "/signin.html"},
            {"/r1", true, "hop 4", "/r4"},
            {"/noloc", true, "no location", "/noloc"},
            {"/multi", false, "", "/multi"},
            {"/none", false, "", "/none"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            m_capture.channel().clear();
            // The server keeps the requests of earlier rows, so those of this row start at this
            // index.
            const size_t before = server.requests().size();
            // The prefix shows that a download appends: /ok gives "kept|ok body", and a failed one
            // leaves "kept|" alone.
            std::string content = "kept|";
            EXPECT_EQ(urlDownload(server.url(c.path) + "?password=" + kPassword, content), c.read);
            EXPECT_EQ(content, std::string("kept|") + c.body);
            const std::vector<wektest::ProbeRequest> requests = server.requests();
            // Has to be an ASSERT, since back() on an empty list is undefined.
            ASSERT_GT(requests.size(), before);
            const wektest::ProbeRequest& last = requests.back();
            // Only the start is compared, because the first request also carries the query with
            // the password.
            EXPECT_THAT(last.target, testing::StartsWith(c.lastTarget));
            EXPECT_EQ(last.method, "GET");
            EXPECT_EQ(last.header("Connection"), "Close");
            EXPECT_THAT(last.header("User-Agent"), HasSubstr("Chrome/104.0.0.0 Safari/537.36"));
            EXPECT_THAT(last.header("Accept"), testing::StartsWith("text/html,application/xhtml+xml"));
            EXPECT_THAT(last.header("Accept-Language"), testing::StartsWith("de-DE,de;q=0.9"));
            // Every redirect stays on the scheme, host and port of the request.
            for (size_t i = before; i < requests.size(); ++i)
                EXPECT_EQ(requests[i].header("Host"), requests[before].header("Host"));
            EXPECT_FALSE(m_capture.channel().contains(kPassword));
        }
        // An empty log makes the count of one belong to this download alone.
        m_capture.channel().clear();
        std::string content;
        EXPECT_FALSE(urlDownload(server.url("/none"), content));
        EXPECT_EQ(
            linesWith("Error fetching URL '" + logged(server, "/none") + "', response status 404, size 7")
                .size(),
            1u);
    }
};

TEST_F(PageProbesTest, StatusRedirectsAndEncodingsOverHttp) {
    ProbeTestServer server;
    checkStatusTable(server);
}

TEST_F(PageProbesTest, StatusRedirectsAndEncodingsOverTls) {
    // Calling certificates() here also sets the trusted authority before the first download of
    // this test, which the leaf certificate needs to be accepted.
    ProbeTestServer server(certificates().leafCert(), certificates().leafKey());
    checkStatusTable(server);
}

// The probes' context holds the client's minimum protocol (TLS 1.2 unless the settings lower it):
// a server that speaks nothing newer than TLS 1.1 gets no handshake, although the system's policy,
// loosened here, would let TLS 1.1 through. (The context is made once per process: made by an
// earlier test of the process, it has the library's defaults, which refuse TLS 1.1 too.)
TEST_F(PageProbesTest, OldProtocolServerGetsNoHandshake) {
    // Declared before the server, so the loosened policy is in force when the server starts and is
    // undone only after the server is gone.
    wektest::LoosenedTlsPolicy policy;
    wektest::OldTlsServer server;
    // The certificate is not what is tested: the session accepts it, so only the protocol decides.
    wek::SessionValues::setIgnoreSSLErrors(true);
    std::string content = "kept";
    EXPECT_FALSE(urlDownload("https://127.0.0.1:" + std::to_string(server.port()) + "/", content));
    EXPECT_EQ(content, "kept");
    // A failed download alone could have other causes; the server's own count shows that no
    // handshake was completed.
    EXPECT_EQ(server.handshakes(), 0);
}

TEST_F(PageProbesTest, OversizedBodiesFail) {
    ProbeTestServer server;
    server.route("/big", reply(200, std::string(kMaxPageBodyBytes + 1, 'x')));
    // Zeros compress to a small fraction of their size, so the body on the wire is far below the
    // limit and only the inflated text passes it, by one byte.
    server.route("/bomb", reply(200, wektest::gzipped(std::string(kMaxPageBodyBytes + 1, '\0')),
                                {{"Content-Encoding", "gzip"}}));
    // Exactly the limit is still accepted, so the limit is inclusive.
    server.route("/fits", reply(200, std::string(kMaxPageBodyBytes, 'x')));
    for (const char* path : {"/big", "/bomb"}) {
        SCOPED_TRACE(path);
        std::string content = "kept";
        EXPECT_FALSE(urlDownload(server.url(path), content));
        EXPECT_EQ(content, "kept");
        EXPECT_THAT(linesWith("exceeds").size(), testing::Ge(1u));
    }
    std::string content;
    EXPECT_TRUE(urlDownload(server.url("/fits"), content));
    EXPECT_EQ(content.size(), kMaxPageBodyBytes);
}

TEST_F(PageProbesTest, RefusedAddressesAndUnreachableHosts) {
    std::string content = "kept";
    EXPECT_FALSE(urlDownload(std::string("ftp://u:") + kPassword + "@host/?password=" + kPassword, content));
    // The logged form drops the user and password before the host, writes https in place of ftp
    // and puts dashes for the password in the query.
    EXPECT_EQ(linesWith("Can't validate URL https://host/?password=-----").size(), 1u);
    // A port nothing listens on: the server below is gone when the download starts.
    int port;
    {
        // The server is made only to get a port number; the end of the block destroys it and
        // closes the port.
        ProbeTestServer gone;
        port = gone.port();
    }
    EXPECT_FALSE(urlDownload("http://127.0.0.1:" + std::to_string(port) + "/", content));
    EXPECT_EQ(content, "kept");
    EXPECT_EQ(linesWith("Error connecting to 'https://127.0.0.1:" + std::to_string(port) + "/'").size(), 1u);
    EXPECT_FALSE(m_capture.channel().contains(kPassword));
}

// One test, in this order, since the certificate warning comes once per process.
TEST_F(PageProbesTest, CertificateChecksDecideUnlessErrorsAreIgnored) {
    const std::string warning = "Received invalid ssl certificate notification";
    // Read before the first download, because the first warning of this test would change the
    // answer.
    const bool warnedBefore = wek::MyInvalidCertificateHandler::warnedInvalidSSLCertificate();
    size_t warnings = 0;
    struct Case {
        const char* name;
        std::string cert;
        std::string key;
        bool sessionFlag;
        bool setting;
        bool connects;
        size_t warningsSoFar;
    };
    wektest::TestCertificates& c = certificates();
    // warningsSoFar is a running total: the trusted row leaves it at 0, the first self-signed row
    // raises it to 1, and the later failures add nothing. The last row repeats the self-signed
    // case with both switches off, to show that accepting the certificate earlier does not carry
    // over.
    const Case cases[] = {
        {"trusted", c.leafCert(), c.leafKey(), false, false, true, 0},
        {"self-signed", c.selfSignedCert(), c.selfSignedKey(), false, false, false, 1},
        {"wrong name", c.wrongNameCert(), c.wrongNameKey(), false, false, false, 1},
        {"self-signed, session flag", c.selfSignedCert(), c.selfSignedKey(), true, false, true, 1},
        {"wrong name, session flag", c.wrongNameCert(), c.wrongNameKey(), true, false, true, 1},
        {"self-signed, setting", c.selfSignedCert(), c.selfSignedKey(), false, true, true, 1},
        {"self-signed again", c.selfSignedCert(), c.selfSignedKey(), false, false, false, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        m_capture.channel().clear();
        ProbeTestServer server(row.cert, row.key);
        server.route("/", reply(200, "page"));
        // Both switches are set in each row, also to false, so that no row inherits them from the
        // one before.
        wek::SessionValues::setIgnoreSSLErrors(row.sessionFlag);
        wek::s_ignoreCertificateError.set(row.setting);
        std::string content;
        EXPECT_EQ(urlDownload(server.url("/"), content), row.connects);
        EXPECT_EQ(content, row.connects ? "page" : "");
        if (!row.connects) {
            EXPECT_EQ(linesWith("Error connecting to '" + logged(server, "/") + "': ").size(), 1u);
        }
        // The log was cleared for this row, so its lines are added to the total. If the process
        // had warned before this test, the total has to stay 0 throughout.
        warnings += linesWith(warning).size();
        EXPECT_EQ(warnings, warnedBefore ? 0u : row.warningsSoFar);
    }
}

TEST_F(PageProbesTest, ServerPagesAreKnownByTheirIdentityComment) {
    wektest::TestServerOptions options;
    options.dataDir = VELMORA_TEST_DATA_DIR "/video";
    wektest::TestServer server(options);
    server.start();
    // Left empty, so that isServerURL downloads the page and hands its text back here.
    std::string content;
    EXPECT_TRUE(isServerURL(server.pageURL(), content));
    EXPECT_THAT(content, HasSubstr(wek::kServerPageIdentityMarker));

    // Given text is tested as it is, without a download.
    ProbeTestServer plain;
    // This page would pass the check if it were downloaded, so the false result and the empty
    // request list below both show that the given text decided.
    plain.route("/", reply(200, wek::kServerPageIdentityMarker));
    std::string text = "no marker here";
    EXPECT_FALSE(isServerURL(plain.url("/"), text));
    EXPECT_TRUE(plain.requests().empty());

    std::string changed = wek::kServerPageIdentityMarker;
    // Swaps one character near the end, 'A' to 'B' and anything else to 'A', so the text always
    // differs from the marker while its length stays the same.
    changed[changed.size() - 6] = changed[changed.size() - 6] == 'A' ? 'B' : 'A';
    // The call gets a copy, so that whatever it does to its argument, the changed marker is intact
    // for the QString check.
    std::string changedCopy = changed;
    EXPECT_FALSE(isServerURL(plain.url("/"), changedCopy));
    QString qtText = QString::fromStdString("<html>" + changed);
    EXPECT_FALSE(isServerURL(qtText));
    qtText = QString::fromStdString(std::string("<html>") + wek::kServerPageIdentityMarker + "</html>");
    EXPECT_TRUE(isServerURL(qtText));
    // The marker is compared with its case, so the same page in lower case is not recognised.
    QString lower = qtText.toLower();
    EXPECT_FALSE(isServerURL(lower));
    EXPECT_FALSE(isBrokerURL(qtText));

    std::string empty;
    // With empty text the page is fetched, but only "/" has a route with the marker, so /missing
    // is no server page.
    EXPECT_FALSE(isServerURL(plain.url("/missing"), empty));
}

// The broker probe goes to the scheme's default port, so its server must bind port 80.
TEST_F(PageProbesTest, BrokerProbeSearchesOnlyTheProbeReply) {
    std::unique_ptr<ProbeTestServer> broker;
    try {
        // Ports below 1024 often need extra rights, so a failed bind skips the test instead of
        // failing it.
        broker.reset(new ProbeTestServer("", "", "127.0.0.2", 80));
    } catch (const std::exception& e) {
        GTEST_SKIP() << "cannot bind 127.0.0.2 port 80: " << e.what();
    }
    struct Case {
        const char* name;
        const char* alive;
        const char* given;
        bool isBroker;
        bool warned;
    };
    // CB_IS_OKAY means a working broker. The broker's name alone, in either case, still counts as
    // a broker but logs the warning; a reply with neither is no broker. In the last row only the
    // given text names the broker, and that must not count.
    const Case cases[] = {
        {"alive", "CB_IS_OKAY", "", true, false},
        {"not operational", "Welcome to Leostream", "", true, true},
        {"lower case", "powered by leostream", "", true, true},
        {"plain server", "hello", "", false, false},
        {"typed page names the broker", "hello", "About Leostream CB_IS_OKAY", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_capture.channel().clear();
        // One server serves all rows; the route is set anew for each, since the port can be bound
        // only once.
        broker->route("/index.pl", reply(200, c.alive));
        std::string content = c.given;
        // The port 8443, the path and the query of this address must not reach the probe: the
        // request arrives on port 80 as /index.pl?action=is_alive.
        EXPECT_EQ(isBrokerURL(std::string("http://127.0.0.2:8443/some/path?password=") + kPassword, content),
                  c.isBroker);
        // The reply is appended to the given text, so the last row ends as "About Leostream
        // CB_IS_OKAYhello" and is still no broker.
        EXPECT_EQ(content, std::string(c.given) + c.alive);
        EXPECT_EQ(broker->requests().back().target, "/index.pl?action=is_alive");
        EXPECT_EQ(linesWith("Broker is not operational, still allowing connection").size(),
                  c.warned ? 1u : 0u);
        EXPECT_FALSE(m_capture.channel().contains(kPassword));
    }
    std::string content;
    // The ftp address is refused before any probe, and the log again shows it with https.
    EXPECT_FALSE(isBrokerURL("ftp://127.0.0.2", content));
    EXPECT_EQ(linesWith("Can't validate url https://127.0.0.2, error Only https and http URLs are supported.")
                  .size(),
              1u);
}

}  // namespace
