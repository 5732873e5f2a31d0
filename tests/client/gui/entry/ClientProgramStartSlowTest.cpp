// The program as a user starts it: the root rule before anything is written, a display that
// cannot be opened, the start-up's buffering and OpenGL self-test, a js-bridge that cannot start,
// a configured server leading to another host, stored credentials and the links that name other
// servers or users, closing the connect dialog, and a password typed before a host without a
// scheme kept out of the log.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "CommandLineVersion.h"
#include "Poco/Net/ServerSocket.h"
#include "ProbeTestServer.h"
#include "ProgramRun.h"
#include "ServerPageIdentity.h"
#include "TestServer.h"
#include "TestTempDir.h"
#include "ThreadTestSupport.h"
#include "WekVersion.h"

namespace {

using wektest::ProgramRun;

// Exit status of a refused root start (-2).
constexpr int kRootRefused = 254;
// Exit status of an option error (-3).
constexpr int kOptionError = 253;
// Exit status of a configured server address that leads to no server page (-4).
constexpr int kNotServer = 252;
// Exit status of a start whose display cannot be opened (-5).
constexpr int kNoDisplay = 251;

TEST(ClientProgramTest, RootIsRefusedBeforeAnythingIsWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    struct Case {
        const char* value;
        int status;
    };
    const Case cases[] = {
        {"<unset>", kRootRefused}, {"11", kRootRefused}, {"yes", kRootRefused}, {"", kRootRefused}, {"1", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // "-o" ends a start that goes on right after the OpenGL self-test.
        ProgramRun run(VELMORA_CLIENT_PROGRAM, {"-o"}, {{"QTWEBENGINE_DISABLE_SANDBOX", c.value}});
        if (c.status == kRootRefused) {
            // The box waits for its answer: close it as a user would.
            EXPECT_TRUE(wektest::eventually(60000, [&] {
                ProgramRun close(VELMORA_X_CLOSE,
                                 {"Can't run Velmora Client as root", std::to_string(run.pid())});
                return close.waitForExit(10000) == 0 || !run.running();
            }));
        }
        // A start that is let through runs the OpenGL self-test, which takes more than a minute
        // on a loaded machine: the same limit as the self-test runs below.
        EXPECT_EQ(run.waitForExit(120000), c.status) << run.output();
        const bool refused = c.status == kRootRefused;
        EXPECT_EQ(run.output().find("Can't run Velmora Client as root.  Running as root isn't supported.  "
                                    "Please run as a different user.") != std::string::npos,
                  refused)
            << run.output();
        // A refused start has written no configuration and no log.
        EXPECT_EQ(run.homeHas(".velmora"), !refused);
        EXPECT_EQ(run.homeHas(".local/state/velmora-client"), !refused);
    }
}

// A display that no X server holds now: neither its socket file nor its abstract socket (which
// the X library tries first) answers, and no lock file claims it.
std::string absentDisplay() {
    for (int number = 90;; ++number) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        if (std::filesystem::exists(path) ||
            std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            continue;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Abstract name: a zero byte, then the path.
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        const bool answers =
            fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        if (fd >= 0) ::close(fd);
        if (!answers) return ":" + std::to_string(number);
    }
}

TEST(ClientProgramTest, RootWithoutADisplayGetsItsHelpOrItsRefusalWithoutAWindow) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string refusal =
        "Can't run Velmora Client as root.  Running as root isn't supported.  Please run as a different user.";
    const std::string absent = absentDisplay();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string display;  // "<unset>": none named
        const char* wayland;  // "<unset>": none named
        bool stdoutOnly;      // standard error dropped
        int status;
        std::vector<std::string> shown;  // empty: "Can't run" is not printed
    };
    const std::string program = VELMORA_CLIENT_PROGRAM;
    const std::string version = wek::fullVersion();
    // A shell runs the program with its standard error dropped: what stays came on standard output.
    const std::vector<std::string> dropErrors = {"-c", "exec \"$0\" \"$@\" 2>/dev/null", program};
    const Case cases[] = {
        {"refusal",
         {},
         "<unset>",
         "<unset>",
         false,
         kRootRefused,
         {refusal, "Can't open a display: DISPLAY is not set"}},
        {"refusal on standard error", {}, "<unset>", "<unset>", true, kRootRefused, {}},
        // The refusal line comes first, the display's after Qt gave up on it.
        {"refusal, display that cannot be opened",
         {},
         absent,
         "<unset>",
         false,
         kRootRefused,
         {refusal, "Can't open display '" + absent + "'"}},
        {"refusal, only a Wayland display named",
         {},
         "<unset>",
         "wayland-velmora-test",
         false,
         kRootRefused,
         {refusal, "Can't open a display: DISPLAY is not set"}},
        {"help", {"--help"}, "<unset>", "<unset>", true, 0, {"[OPTIONS] [URI]"}},
        {"version", {"--version"}, "<unset>", "<unset>", true, 0, {version}},
        {"extended version", {"--version-ext"}, "<unset>", "<unset>", true, 0, {"Version: " + version}},
        // What the command line alone answers is answered as for any user: an option error too.
        {"option error",
         {"--versionExt"},
         "<unset>",
         "<unset>",
         false,
         kOptionError,
         {"Caught exception: 'versionExt'", "[OPTIONS] [URI]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.stdoutOnly ? dropErrors : std::vector<std::string>();
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::map<std::string, std::string> environment = {{"QTWEBENGINE_DISABLE_SANDBOX", "<unset>"},
                                                                {"DISPLAY", c.display},
                                                                {"WAYLAND_DISPLAY", c.wayland},
                                                                {"QT_QPA_PLATFORM", "<unset>"}};
        ProgramRun run(c.stdoutOnly ? "/bin/sh" : program, args, environment);
        EXPECT_EQ(run.waitForExit(60000), c.status) << run.output();
        const std::string output = run.output();
        std::size_t at = 0;
        for (const std::string& line : c.shown) {
            at = output.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << output;
        }
        if (c.shown.empty()) {
            EXPECT_EQ(output.find("Can't run"), std::string::npos) << output;
        }
        // Nothing was written: no configuration, no log.
        EXPECT_FALSE(run.homeHas(".velmora"));
        EXPECT_FALSE(run.homeHas(".local/state/velmora-client"));
    }
}

TEST(ClientProgramTest, ADisplayThatCannotBeOpenedIsNamedAndEndsTheStart) {
    // As a user starts it (the sandbox needs no switch then), or as the launcher starts it for
    // root: after its start-up, the logger has silenced standard error.
    const std::string absent = absentDisplay();
    struct Case {
        std::string display;  // "<unset>": none named
        std::string line;
    };
    const Case cases[] = {
        {"<unset>", "Can't open a display: DISPLAY is not set"},
        {absent, "Can't open display '" + absent + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        // Standard output (the log's copy) dropped: what stays came on standard error.
        ProgramRun run(
            "/bin/sh", {"-c", "exec \"$0\" \"$@\" >/dev/null", VELMORA_CLIENT_PROGRAM},
            {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", "<unset>"}, {"QT_QPA_PLATFORM", "<unset>"}});
        EXPECT_EQ(run.waitForExit(120000), kNoDisplay) << run.output();
        EXPECT_NE(run.output().find(c.line + "\n"), std::string::npos) << run.output();
        EXPECT_NE(run.clientLog().find(c.line), std::string::npos) << run.clientLog();
    }
}

TEST(ClientProgramTest, StartUpBufferingAndOpenGLSelfTest) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* shown;
        const char* absent;
    };
    const Case cases[] = {
        {{"-l", "debug", "-o"}, 0, "Using double buffering", "Using single buffering"},
        {{"-l", "debug", "-o", "--useDoubleBuffering=false"},
         0,
         "Using single buffering",
         "Using double buffering"},
        {{"-l", "debug", "vlm://127.0.0.1:1/?runOpenGLTest=true&OpenGLTestCF=0"},
         0,
         "No OpenGL problems detected",
         "Starting native client UI"},
        {{"-l", "debug", "vlm://127.0.0.1:1/?runOpenGLTest=true&OpenGLTestCF=210"},
         255,
         "OpenGL problems detected, check log",
         "Starting native client UI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ProgramRun run(VELMORA_CLIENT_PROGRAM, c.args);
        EXPECT_EQ(run.waitForExit(120000), c.status) << run.output();
        EXPECT_NE(run.output().find(c.shown), std::string::npos) << run.output();
        EXPECT_EQ(run.output().find(c.absent), std::string::npos);
        // The self-test runs without the native client's thread and the js-bridge.
        EXPECT_EQ(run.output().find("JsBridge: Started"), std::string::npos);
    }
}

TEST(ClientProgramTest, BridgeThatCannotStartLeavesDecodingToThePage) {
    // A network namespace of its own without a free port for the system to choose: the bridge
    // cannot listen.
    const std::string noFreePort =
        "echo '40000 40001' > /proc/sys/net/ipv4/ip_local_port_range && "
        "echo 40000-40001 > /proc/sys/net/ipv4/ip_local_reserved_ports && exec \"$0\" -l debug";
    ProgramRun probe("/usr/bin/unshare", {"-n", "/bin/sh", "-c", noFreePort, "/bin/true"});
    if (probe.waitForExit(30000) != 0) GTEST_SKIP() << "no network namespace: " << probe.output();
    ProgramRun run("/usr/bin/unshare", {"-n", "/bin/sh", "-c", noFreePort, VELMORA_CLIENT_PROGRAM});
    std::string agent;
    ASSERT_TRUE(wektest::eventually(120000, [&] {
        const std::string out = run.output();
        const std::size_t at = out.find(": Setting httpUserAgent: '");
        if (at == std::string::npos) return false;
        agent = out.substr(at, out.find('\n', at) - at);
        return true;
    })) << run.output();
    EXPECT_NE(run.output().find("Failed to bridge components, no native decoding available"),
              std::string::npos)
        << run.output();
    // The page reads the decoder kind from the user agent: it decodes by itself.
    EXPECT_NE(agent.find("decoder:WebGL"), std::string::npos) << agent;
    EXPECT_EQ(agent.find("bridgePort:"), std::string::npos) << agent;
}

TEST(ClientProgramTest, ConfiguredServerLeadingToAnotherHostEndsWithMinusFour) {
    // Another host's page, not a server's.
    wektest::ProbeTestServer elsewhere("", "", "127.0.0.2");
    wektest::ProbeReply foreign;
    foreign.body = "<html><body>somewhere else</body></html>";
    elsewhere.route("/", foreign);
    // The start-up's probe finds a server page; the page then sends the browser elsewhere.
    wektest::ProbeTestServer server;
    wektest::ProbeReply serverPage;
    serverPage.body =
        std::string("<html><head>") + wek::kServerPageIdentityMarker + "</head><body></body></html>";
    server.routeOnce("/", serverPage);
    wektest::ProbeReply redirect;
    redirect.status = 302;
    redirect.headers.emplace_back("Location", elsewhere.url("/?user=u&password=S3cr3t-4"));
    server.route("/", redirect);

    ProgramRun run(VELMORA_CLIENT_PROGRAM, {"-l", "debug", "--server", server.url("/")});
    EXPECT_EQ(run.waitForExit(120000), kNotServer) << run.output();
    // The page policy refuses the foreign page: the line names the configured address (in its log
    // form, which says https for every port but 80).
    const std::string line =
        ": Can't connect to server at 'https://127.0.0.1:" + std::to_string(server.port()) + "/'";
    EXPECT_NE(run.output().find(line), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("S3cr3t-4"), std::string::npos) << run.output();
}

TEST(ClientProgramTest, StoredCredentialsGoOnlyToTheirOwnServerWhateverALinkNames) {
    const std::string password = "pw-Alice-7";
    struct Case {
        const char* name;
        bool toOwn;          // the link names the user's own server
        const char* query;   // behind the link's own
        const char* filled;  // the user name the sign-in form gets; "": none
        bool submitted;      // with the stored password
    };
    const Case cases[] = {
        {"a link to another server", false, "", "", false},
        {"a link to another server naming another user", false, "&user=mallory", "mallory", false},
        {"a link to the user's own server naming another user", true, "&user=mallory", "mallory", false},
        {"a link to the user's own server", true, "", "alice", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The user's own server, which her file names with her credentials, and another one that
        // a link may name: each records what a submitted sign-in form carries.
        wektest::TestServerOptions options;
        options.dataDir = VELMORA_TEST_DATA_DIR "/video";
        wektest::TestServer own(options);
        own.start();
        wektest::TestServer other(options);
        other.start();
        wektest::TestServer& target = c.toOwn ? own : other;
        wektest::TempDir home("link-home");
        std::filesystem::create_directories(home.file(".velmora"));
        std::ofstream(home.file(".velmora/velmora-client.xml"))
            << "<?xml version=\"1.0\"?>\n<config>\n<Client>\n<ConnectUrl>" << own.pageURL()
            << "</ConnectUrl>\n<Username>alice</Username>\n<Password>" << password
            << "</Password>\n</Client>\n</config>\n";
        const std::string link =
            "vlm://127.0.0.1:" + std::to_string(target.port()) + "/signin.html?secure=false" + c.query;
        // As the desktop opens a link: the program with the link as its argument.
        ProgramRun run(VELMORA_CLIENT_PROGRAM, {"-l", "debug", link}, {{"HOME", home.directory()}});
        // The sign-in page is filled (or not) before the view asks for the page's text.
        ASSERT_TRUE(wektest::eventually(120000, [&] {
            const std::string out = run.output();
            const std::size_t loaded = out.find(": Loaded signin page");
            return loaded != std::string::npos && out.find("<< handleHTML()", loaded) != std::string::npos;
        })) << run.output();
        const std::string out = run.output();
        if (*c.filled) {
            EXPECT_NE(out.find(std::string(": Setting user name to ") + c.filled), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find(": Setting user name to "), std::string::npos) << out;
        }
        EXPECT_EQ(out.find(": Setting user password") != std::string::npos, c.submitted) << out;
        if (c.submitted) {
            wektest::ServerEvent post;
            ASSERT_TRUE(target.events().waitFor(
                "request", [](const wektest::ServerEvent& e) { return e.get("method") == "POST"; }, 60000,
                &post));
            EXPECT_EQ(post.get("username"), "alice");
            EXPECT_EQ(post.get("password"), password);
        }
        // No other form reached a server: the password went nowhere else.
        for (wektest::TestServer* server : {&own, &other})
            for (const wektest::ServerEvent& e : server->events().of("request")) {
                if (e.get("method") == "POST") {
                    EXPECT_TRUE(c.submitted && server == &target) << e.get("username");
                }
            }
        EXPECT_EQ(out.find(password), std::string::npos);
    }
}

TEST(ClientProgramTest, ClosingTheConnectDialogEndsWithZero) {
    // Nothing configured: the connect dialog asks for an address; the user closes its window.
    ProgramRun run(VELMORA_CLIENT_PROGRAM, {"-l", "debug"});
    const std::string title = "Velmora Client " + wek::versionStringDisplay();
    EXPECT_TRUE(wektest::eventually(120000, [&] {
        ProgramRun close(VELMORA_X_CLOSE, {title, std::to_string(run.pid())});
        return close.waitForExit(10000) == 0 || !run.running();
    }));
    EXPECT_EQ(run.waitForExit(60000), 0) << run.output();
}

TEST(ClientProgramTest, PasswordTypedBeforeTheHostReachesNeitherLogNorOutput) {
    // A port nothing listens on (the address is never reached anyway).
    std::string port;
    {
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        port = std::to_string(socket.address().port());
    }
    // Meant as "user:password@host", read as an address of the scheme "alice", which is refused:
    // the connect dialog opens, and the user closes it.
    const std::string password = "Pw0rd9x";
    ProgramRun run(VELMORA_CLIENT_PROGRAM, {"-l", "debug", "alice:" + password + "@127.0.0.1:" + port});
    const std::string title = "Velmora Client " + wek::versionStringDisplay();
    EXPECT_TRUE(wektest::eventually(120000, [&] {
        ProgramRun close(VELMORA_X_CLOSE, {title, std::to_string(run.pid())});
        return close.waitForExit(10000) == 0 || !run.running();
    }));
    EXPECT_EQ(run.waitForExit(60000), 0) << run.output();
    const std::string line = "Can't validate URL https:127.0.0.1:" + port;
    EXPECT_NE(run.output().find(line), std::string::npos) << run.output();
    EXPECT_NE(run.clientLog().find(line), std::string::npos) << run.clientLog();
    EXPECT_EQ(run.output().find(password), std::string::npos) << run.output();
    EXPECT_EQ(run.clientLog().find(password), std::string::npos) << run.clientLog();
}

}  // namespace
