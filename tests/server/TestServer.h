// TestServer.h
//
// The project's own stand-in for the remote-workstation server, in process (for tests) or as the
// program velmora-test-server. Serves over HTTP or HTTPS on one address:
//
//   GET  <prefix>/, <prefix>/velmora.html
//                                   a minimal web client page (identity marker, CSRF token meta
//                                   element, session cookie, a client id of its own, a script that
//                                   hands the connection to the client's js-bridge, the element
//                                   "canvas" at screen 0's size, enableTransparency()); with more
//                                   than one screen it opens a window per screen on:
//   GET  <prefix>/screen.html?screen=<n>
//                                   screen n's page: the element "canvas" at that screen's size,
//                                   enableTransparency(); 404 for a screen the server does not have
//   GET  <prefix>/signin.html       the sign-in form (inputUsername, inputPassword, signin-btn)
//   POST <prefix>/signin.html       records "username" and "password", 303 to velmora.html
//   POST <prefix>/resource-ticket   checks cookie, Origin, the form fields uri and CSRFToken;
//                                   200 with a single-use ticket bound to the uri's path, 30 s
//   GET  <prefix>/binary/<n>        200 with n bytes of binaryBody(n) (n at most kMaxBinarySize)
//   GET  <prefix>/binary/<n>/cut    200 announcing n bytes; half of them, then the connection ends
//   GET  <prefix>/binary/<n>/chunked  200 with the n bytes in a chunked body (no Content-Length)
//   anything else                   404
//   upgrades (GET or POST, absolute or plain target) of
//        <prefix>/ws/desktop/native-ctrl/<id>      control socket
//        <prefix>/ws/desktop/screen/<id>/<screen>  video socket
//        <prefix>/ws/tunnel/<id>/<type>/<tunnel>/<serverPort>/<clientPort>   tunnel socket
//     The first frame must be a valid ticket for that path, else CLOSE 1008.
//
// Control socket: sends the client id (100), server parameters (101), per screen the set-up (12)
// and stream parameters (102) of the screen's clip, a statistics request (122) per screen each
// second, and starts a screen's video when the client asks for it (14). Every control frame of the
// client is recorded ("frame": its text, type and screen; a stream change request (88) also its
// wishes "frameRate", "bitRate", "quality", "streamSpec", as far as it carries them). Video
// socket: the screen's clip's access units, one binary frame each, at the frame rate, looping
// (frame rate 0: the clip once, at once). Where the clip's picture size changes, the server waits
// until the client's statistics (16) count every unit sent as taken, sends new stream parameters
// (102, the configuration number one up) and goes on when the client asks for the video again
// (14). Tunnel socket: the server's far end (TestServerTunnel.h): records the client's packets,
// relays TCP connections of its remote port (type 0) or to the target port (type 1); packets are
// also sent on command.
//
//     wektest::TestServerOptions options;
//     options.dataDir = VELMORA_TEST_DATA_DIR "/video";
//     wektest::TestServer server(options);
//     server.start();
//     server.events().waitFor("upgrade", nullptr, 5000);
//     server.command("copy hello");
//
// Every event is recorded (TestServerEvents). A socket whose "ticket-frame" event is valid is
// ready for commands when the event is recorded (a control socket has had its first messages). Threads:
// one accepting thread and, per connection, a thread of the server's pool (at most 64) run the requests and
// sockets (TestServerAcceptor); a WebSocket is let go on its connection's thread when its loop ends, so
// its descriptor is closed there. Every public operation may be called from any thread. stop() (also run
// by the destructor) ends every connection and joins every worker.

#ifndef VELMORA_TEST_TESTSERVER_H
#define VELMORA_TEST_TESTSERVER_H

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "H264AccessUnits.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerResponse.h"
#include "Poco/ThreadPool.h"
#include "TestServerAcceptor.h"
#include "TestServerConnection.h"
#include "TestServerEvents.h"
#include "TestServerOptions.h"

namespace wektest {

class TestServer {
public:
    // The identity marker every page of the server carries.
    static const char* const kIdentityMarker;
    // Feature bits of the server parameters.
    static constexpr int kServerFeatures = 0x400600;
    // How long a ticket stays valid, and how late the stalling ticket answer comes.
    static constexpr int kTicketLifetimeMs = 30000;
    static constexpr int kTicketStallMs = 25000;
    // Size of the oversized video frame and ticket answer: one byte more than the client takes.
    static constexpr int kOversizeFrame = 8 * 1024 * 1024 + 1;

    // The largest body of <prefix>/binary/<n>.
    static constexpr unsigned long long kMaxBinarySize = 64ull * 1024 * 1024;
    // The body of <prefix>/binary/<size>: byte i is (31 i + 7) mod 256.
    static std::string binaryBody(size_t size);

    explicit TestServer(TestServerOptions options);
    ~TestServer();

    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Loads the clip and starts listening. Throws (std::exception) when either fails.
    void start();
    // Ends every connection and the HTTP server. Idempotent.
    void stop();

    int port() const { return m_port; }
    const TestServerOptions& options() const { return m_options; }
    // "http" or "https".
    std::string scheme() const;
    // The bind address as it appears in a URL (an IPv6 address in brackets).
    std::string hostText() const;
    // "<scheme>://<host>:<port><prefix>/".
    std::string pageURL() const;
    // "httpSID", or "SID" over TLS.
    std::string cookieName() const;
    const std::string& cookieValue() const { return m_options.cookieValue; }
    const std::string& csrfToken() const { return m_options.csrfToken; }
    // The clip a screen streams (valid after start(); a screen out of range gives screen 0's).
    const H264Clip& clip(int screen = 0) const;
    // The number of screens announced now (the options' count until a "screens" command).
    int screens() const;

    TestServerEvents& events() { return m_events; }

    // Carries out one command line (the program's standard input):
    //   copy <text>                         clipboard data (206) on every control socket
    //   91 | 109 [screen]                   client close / server error for a screen (default 0)
    //   screens <n>                         from now on n screens (1 to 32): on every control
    //                                       socket the server parameters (101), then each
    //                                       screen's set-up (12) and stream parameters (102);
    //                                       later pages and connections get n too
    //   tunnel open|close <tunnelId>        tunnel command (300) on every control socket
    //   tunnel send open|data|close <id> [text]   a tunnel packet on every tunnel socket
    //   tunnel drop                         every tunnel socket dropped without a CLOSE frame
    //   CLOSE                               a CLOSE frame (1000) on every socket
    //   reset                               every connection dropped without a CLOSE frame
    //   {...}                               the text as it stands on every control socket
    // True when it reached at least one socket (or, for reset, always).
    bool command(const std::string& line);

    // Number of live sockets of a kind ("control", "video", "tunnel").
    int liveSockets(const std::string& kind) const;

    // --- used by the request handlers ---
    void handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

private:
    struct Ticket {
        std::string path;
        std::chrono::steady_clock::time_point expiry;
    };

    void servePage(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                   Poco::JSON::Object::Ptr record);
    void serveScreenPage(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                         Poco::JSON::Object::Ptr record);
    void serveSignIn(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                     Poco::JSON::Object::Ptr record, const std::string& body);
    void sendHtml(Poco::Net::HTTPServerResponse& response, const std::string& text,
                  Poco::JSON::Object::Ptr record);
    void serveBinary(Poco::Net::HTTPServerResponse& response, const std::string& rest,
                     Poco::JSON::Object::Ptr record);
    void serveTicket(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                     Poco::JSON::Object::Ptr record, const std::string& body);
    void serveUpgrade(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                      const std::string& path, const std::string& kind);
    bool takeTicket(const std::string& ticket, const std::string& path);
    void runControl(std::shared_ptr<TestServerConnection> connection);
    void runVideo(std::shared_ptr<TestServerConnection> connection);
    void runTunnel(std::shared_ptr<TestServerConnection> connection);
    void sendInitialMessages(TestServerConnection& connection, const std::string& clientId);
    // The server parameters (101) and each screen's set-up (12) and stream parameters (102); false
    // when a send failed.
    bool sendScreens(TestServerConnection& connection, int screens);
    void sendStatRequests(TestServerConnection& connection);
    void startStream(int screen);
    // The stream parameters (102) of a screen: configuration number and picture size.
    std::string streamParams(int screen, int configuration, int width, int height) const;
    // The frame counter of the client's last statistics reply for the screen.
    void takeClientFrames(int screen, long long frames);
    // Waits until the client asked for the screen's video (14); false when the socket or the
    // server ended first.
    bool waitForStart(TestServerConnection& video);
    // A new picture size mid-stream: once the client has taken the `sent` access units so far,
    // the new stream parameters (the next configuration number) on the client's control socket,
    // then the wait for its next 14. False when the socket or the server ended first.
    bool changeSize(TestServerConnection& video, long long sent, int configuration, int width, int height);
    bool sendToAll(const std::string& kind, const std::string& text, bool binary);
    // Whether the client ended a video socket (recorded as a "close" event; the connection is
    // then dropped).
    bool clientGone(TestServerConnection& connection);
    // Waits up to `ms` or until stop; true when stopping.
    bool waitStopping(int ms);
    // The socket kind of a path below the prefix ("" when it is none).
    std::string socketKind(const std::string& path) const;

    TestServerOptions m_options;
    // Per screen (TestServerOptions::kMaxScreens), the clip it streams; screens of one clip share it.
    std::vector<std::shared_ptr<const H264Clip>> m_clips;
    TestServerEvents m_events;
    int m_port = 0;
    Poco::ThreadPool m_pool;
    std::unique_ptr<TestServerAcceptor> m_acceptor;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::map<std::string, Ticket> m_tickets;
    std::vector<std::shared_ptr<TestServerConnection>> m_connections;
    int m_screens = 1;              // screens announced now
    std::vector<bool> m_streaming;  // per screen: the client asked for the video
    // Per screen: access units the client's decoder has taken ("CSFno" of its statistics).
    std::vector<long long> m_clientFrames;
    int m_clientCounter = 0;
    int m_pageCounter = 0;
    std::atomic<long long> m_frameNumber{0};
};

}  // namespace wektest

#endif  // VELMORA_TEST_TESTSERVER_H
