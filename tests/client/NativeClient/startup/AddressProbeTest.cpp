// AddressProbeTest.cpp
//
// The start-up's check of the configured address with the downloading stand-in of the shell:
// against the test server, a plain web server of the test (no marker, redirects, gzip), a closed
// port and a server that never answers. Also: the test server's marker is the client's.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "CapturingChannel.h"
#include "NativeClientAddressProbe.h"
#include "Poco/DeflatingStream.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/HTTPServer.h"
#include "Poco/Net/HTTPServerParams.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerResponse.h"
#include "Poco/Net/ServerSocket.h"
#include "ServerPageIdentity.h"
#include "ShellProbeStandIn.h"
#include "TestServer.h"
#include "ThreadTestSupport.h"

namespace {

// GET /plain: a page without the marker; /marked: one with it, gzip-encoded; /r/<n>: a redirect
// to /r/<n-1>, and /r/0 to /marked.
class PageHandler : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override {
        const std::string uri = request.getURI();
        if (uri.rfind("/r/", 0) == 0) {
            const int n = std::stoi(uri.substr(3));
            response.redirect(n == 0 ? std::string("/marked") : "/r/" + std::to_string(n - 1));
            return;
        }
        if (uri == "/marked") {
            response.set("Content-Encoding", "gzip");
            response.setContentType("text/html");
            std::ostream& out = response.send();
            Poco::DeflatingOutputStream gz(out, Poco::DeflatingStreamBuf::STREAM_GZIP);
            gz << "<html>" << wek::kServerPageIdentityMarker << "</html>";
            gz.close();
            return;
        }
        response.setContentType("text/html");
        response.send() << "<html>no marker here</html>";
    }
};

class PageFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new PageHandler;
    }
};

class AddressProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        m_port = socket.address().port();
        m_server.reset(new Poco::Net::HTTPServer(new PageFactory, socket, new Poco::Net::HTTPServerParams));
        m_server->start();
    }
    void TearDown() override { m_server->stopAll(true); }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    int m_port = 0;
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
};

TEST_F(AddressProbeTest, TestServerCarriesTheClientsMarker) {
    EXPECT_STREQ(wek::kServerPageIdentityMarker, wektest::TestServer::kIdentityMarker);
}

TEST_F(AddressProbeTest, ServerPageBecomesTheConfiguredServer) {
    wektest::TestServerOptions options;
    options.dataDir = VELMORA_TEST_DATA_DIR "/video";
    wektest::TestServer server(options);
    server.start();
    wek::ShellProbeStandIn shell;
    wek::NativeClientAddressProbe::run(server.pageURL(), shell);
    EXPECT_EQ(server.pageURL(), shell.configuredServerURL());
    EXPECT_EQ("", shell.initialErrorMessage());
}

TEST_F(AddressProbeTest, FailuresBecomeTheFirstErrorOfTheConnectPage) {
    // A port that was free a moment ago: nothing listens on it.
    int closedPort = 0;
    {
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        closedPort = socket.address().port();
    }
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    struct Case {
        std::string url;
        std::string error;
    };
    const Case cases[] = {
        {closed, "Can't access server, URL '" + closed + "'"},
        {url("/plain"), "URL '" + url("/plain") + "' can't be reached."},
        {url("/r/3"), "Can't access server, URL '" + url("/r/3") + "'"},  // a fourth redirect
        {"ftp://127.0.0.1/", "Can't access server, URL 'ftp://127.0.0.1/'"},
    };
    for (const Case& c : cases) {
        wek::ShellProbeStandIn shell;
        wek::NativeClientAddressProbe::run(c.url, shell);
        EXPECT_EQ(c.error, shell.initialErrorMessage());
        EXPECT_EQ("", shell.configuredServerURL());
    }
}

// User information (and a user name or password of the query) never reaches a log line: every
// address is logged in the shell's log form; the connect page shows it without the user
// information.
TEST_F(AddressProbeTest, APasswordInTheAddressReachesNoLogLineAndNoPageText) {
    wektest::TestServerOptions options;
    options.dataDir = VELMORA_TEST_DATA_DIR "/video";
    wektest::TestServer server(options);
    server.start();
    const std::string port = std::to_string(server.port());
    const std::string withCredentials = "http://bob:s3cret@127.0.0.1:" + port + "/";
    std::string closed;  // a port that was free a moment ago: nothing listens on it
    {
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        closed = std::to_string(socket.address().port());
    }
    struct Case {
        std::string url;
        std::string line;  // a line the log must hold
        std::string error;
    };
    const Case cases[] = {
        {withCredentials, "Using URL 'https://127.0.0.1:" + port + "/' to connect to remote server", ""},
        {withCredentials + "?user=ann&password=s3cret&secure",
         "Using URL 'https://127.0.0.1:" + port + "/?user=-----&password=-----' to connect to remote server",
         ""},
        {"http://bob:s3cret@127.0.0.1:" + std::to_string(m_port) + "/plain",
         "URL 'https://127.0.0.1:" + std::to_string(m_port) + "/plain' can't be reached.",
         "URL 'http://127.0.0.1:" + std::to_string(m_port) + "/plain' can't be reached."},
        {"http://bob:s3cret@127.0.0.1:" + closed + "/",
         "Can't access server, URL 'https://127.0.0.1:" + closed + "/'",
         "Can't access server, URL 'http://127.0.0.1:" + closed + "/'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        wektest::ScopedCaptureLogger capture("trace");
        wek::ShellProbeStandIn shell(2);
        wek::NativeClientAddressProbe::run(c.url, shell);
        EXPECT_TRUE(capture.channel().contains(c.line));
        EXPECT_EQ(c.error, shell.initialErrorMessage());
        for (const auto& line : capture.channel().lines()) {
            EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find("bob"), std::string::npos) << line.text;
        }
    }
}

TEST(ShellProbeStandInTest, CleanedFormKeepsHostPortAndPathAndHidesCredentials) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://host/p", "https://host/p"},
        {"http://host:80/p", "http://host:80/p"},
        {"http://bob:pw@host:8080/a/b?x=1", "https://host:8080/a/b"},
        {"http://host:80/x?user=a&password=b&secure&broker-user=c",
         "https://host:80/x?user=-----&password=-----"},
        {"https://host/?username=a", "https://host/?user=-----"},
        {"https://host/?password=a", "https://host/?password=-----"},
        {"http://[::1]:8080/", "https://[::1]:8080/"},
        {"http://host:99999999/", wek::ShellProbeStandIn::kUnreadableURL},
    };
    wek::ShellProbeStandIn shell;
    for (const auto& c : cases) EXPECT_EQ(shell.cleanedURLString(c.first), c.second) << c.first;
}

TEST_F(AddressProbeTest, FollowsRedirectsAndUnpacksGzip) {
    wek::ShellProbeStandIn shell;
    std::string page;
    ASSERT_TRUE(shell.urlAccessible(url("/r/2"), page));
    EXPECT_TRUE(wek::hasServerPageIdentity(page)) << page;
    wek::NativeClientAddressProbe::run(url("/r/2"), shell);
    EXPECT_EQ(url("/r/2"), shell.configuredServerURL());
}

TEST_F(AddressProbeTest, ServerThatNeverAnswersEndsWithinTheTimeOut) {
    // Accepted by the kernel's backlog, never read or answered.
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
    const std::string silentURL = "http://127.0.0.1:" + std::to_string(silent.address().port()) + "/";
    wek::ShellProbeStandIn shell(1);
    wek::NativeClientAddressProbe::run(silentURL, shell);
    EXPECT_EQ("Can't access server, URL '" + silentURL + "'", shell.initialErrorMessage());
}

TEST_F(AddressProbeTest, TlsPeerThatNeverAnswersTheHelloEndsWithinTheTimeOut) {
    // Accepted by the kernel's backlog; the client's hello is never read or answered.
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
    const std::string silentURL = "https://127.0.0.1:" + std::to_string(silent.address().port()) + "/";
    constexpr int kStepSeconds = 4;
    wektest::ScopedCaptureLogger capture{"trace"};
    bool accessible = true;
    std::string page;
    // The library's own hand-shake bounds each of its reads by the time-out and retries: three
    // time-outs and more. The connect and the whole hand-shake together are one step.
    const long long took = wektest::runWithin(60000, [&] {
        wek::ShellProbeStandIn shell(kStepSeconds);
        accessible = shell.urlAccessible(silentURL, page);
    });
    EXPECT_FALSE(accessible);
    EXPECT_LT(took, 5LL * kStepSeconds * 1000 / 2 * wektest::waitScale());
    bool named = false;
    for (const wektest::CapturingChannel::Line& line : capture.channel().lines())
        named = named || line.text.find("TLS hand-shake not completed in time") != std::string::npos;
    EXPECT_TRUE(named);
}

}  // namespace
