// The program as a user starts it: the root rule before anything is written, a display that
// cannot be opened, the start-up's buffering and OpenGL self-test, a js-bridge that cannot start,
// a configured server leading to another host, stored credentials and the links that name other
// servers or users, closing the connect dialog, the run command showing the test server's colour
// bars, and two remote screens, each in a window of its own, checked in pictures of the X screen
// and of each window taken from outside.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QImage>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ColorConversion.h"
#include "CommandLineVersion.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/StreamSocket.h"
#include "ProbeTestServer.h"
#include "ProgramRun.h"
#include "ServerPageIdentity.h"
#include "StreamDecoderOpenH264.h"
#include "TestServer.h"
#include "TestTempDir.h"
#include "ThreadTestSupport.h"
#include "WekVersion.h"
#include "WekVideoStreamSpec.h"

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
// The clip the run command streams, and its size.
const char* const kClip = "/video/bars-640x360.h264";
constexpr int kClipWidth = 640;
constexpr int kClipHeight = 360;
// SMPTE bars: seven bars over the upper two thirds.
constexpr int kBars = 7;
// Largest difference of a channel between the screen and the processor's conversion of the
// reference decode (the shaders and the integer conversion round differently).
constexpr int kTolerance = 6;

// Every picture of a clip of the test data, in output order, decoded by the project's decoder
// and converted to RGB24 on the processor.
std::vector<std::vector<unsigned char>> referencePictures(const std::string& clip, int width, int height) {
    std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + clip, std::ios::binary);
    const std::vector<unsigned char> stream((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    std::vector<std::size_t> starts;  // access-unit delimiters
    for (std::size_t i = 0; i + 3 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0x1f) == 9)
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
    std::vector<std::vector<unsigned char>> pictures;
    wek::StreamDecoderOpenH264 decoder(width, height, wek::YUV420p,
                                       wek::WekVideoStreamSpec(wek::H264_HIGH, wek::YUV420p, 8));
    if (!decoder.setupEncoder()) return {};
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        std::vector<unsigned char> unit(stream.begin() + starts[k], stream.begin() + end);
        wek::VideoFrame* frame = decoder.newVF(wek::YUV420p);
        const auto result = decoder.decode(unit.data(), static_cast<int>(unit.size()), frame);
        if (result == wek::StreamDecoder::DECODE_PICTURE) {
            std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
            wek::YUV420ToRGB24intr(frame->plane0(), frame->plane1(), frame->plane2(), frame->lineSize0(),
                                   frame->lineSize1(), width, height, rgb.data());
            pictures.push_back(std::move(rgb));
        }
        decoder.deleteVF(frame);
    }
    return pictures;
}

// The first picture of the run command's clip.
std::vector<unsigned char> referencePicture() {
    std::vector<std::vector<unsigned char>> pictures = referencePictures(kClip, kClipWidth, kClipHeight);
    return pictures.empty() ? std::vector<unsigned char>() : pictures.front();
}

struct Point {
    int x;
    int y;
};

// The centre of each bar.
std::vector<Point> barCentres() {
    std::vector<Point> points;
    for (int i = 0; i < kBars; ++i)
        points.push_back({(2 * i + 1) * kClipWidth / (2 * kBars), kClipHeight / 3});
    return points;
}

int difference(const QImage& screen, int x, int y, const std::vector<unsigned char>& rgb, const Point& p) {
    if (x < 0 || y < 0 || x >= screen.width() || y >= screen.height()) return 256;
    const QRgb shown = screen.pixel(x, y);
    const unsigned char* want = &rgb[(static_cast<std::size_t>(p.y) * kClipWidth + p.x) * 3];
    return std::max({std::abs(qRed(shown) - want[0]), std::abs(qGreen(shown) - want[1]),
                     std::abs(qBlue(shown) - want[2])});
}

// Whether the screen shows the picture's bars at some position near the top left (the window's
// place is the window system's); `worst` gets the best position's largest difference.
bool showsBars(const QImage& screen, const std::vector<unsigned char>& rgb, int& worst) {
    worst = 256;
    const std::vector<Point> centres = barCentres();
    for (int oy = 0; oy <= 64; ++oy)
        for (int ox = 0; ox <= 64; ++ox) {
            int largest = 0;
            for (const Point& p : centres) {
                largest = std::max(largest, difference(screen, ox + p.x, oy + p.y, rgb, p));
                if (largest > kTolerance) break;
            }
            worst = std::min(worst, largest);
            if (largest <= kTolerance) return true;
        }
    return false;
}

QImage grabScreen(const std::string& file, const std::string& display) {
    ProgramRun grab(VELMORA_SCREEN_GRAB, {file}, {{"DISPLAY", display}});
    if (grab.waitForExit(30000) != 0) return QImage();
    return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
}

// A picture of the window with the title, raised above the others first (null when there is no
// such window; `failure` then tells why).
QImage grabWindow(const std::string& file, const std::string& display, const std::string& title,
                  std::string& failure) {
    ProgramRun grab(VELMORA_SCREEN_GRAB, {file, title}, {{"DISPLAY", display}});
    const int status = grab.waitForExit(30000);
    if (status != 0) {
        failure = "grab of '" + title + "' ended with " + std::to_string(status) + ": " + grab.output();
        return QImage();
    }
    return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
}

// The display number in an X server's output (-displayfd 1): the first whole line of digits.
// Its standard error goes to the same file and comes first when display numbers are taken: an X
// server that finds a number in use (another test's, or a user's) says so before it writes its
// own ("_XSERVTransSocketUNIXCreateListener: ...SocketCreateListener() failed").
bool displayIn(const std::string& output, std::string& display) {
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
            display = ":" + line;
            return true;
        }
    }
    return false;
}

TEST(ClientProgramTest, DisplayNumberIsTakenFromTheXServersOwnLine) {
    const struct {
        const char* output;
        const char* display;  // nullptr: none yet
    } cases[] = {
        {"", nullptr},
        {"1", nullptr},  // the line is not complete yet
        {"0\n", ":0"},
        {"12\n", ":12"},
        {"_XSERVTransSocketUNIXCreateListener: ...SocketCreateListener() failed\n"
         "_XSERVTransMakeAllCOTSServerListeners: server already running\n",
         nullptr},
        {"_XSERVTransSocketUNIXCreateListener: ...SocketCreateListener() failed\n"
         "_XSERVTransMakeAllCOTSServerListeners: server already running\n3\n",
         ":3"},
    };
    for (const auto& c : cases) {
        std::string display;
        EXPECT_EQ(displayIn(c.output, display), c.display != nullptr) << c.output;
        if (c.display) {
            EXPECT_EQ(display, c.display) << c.output;
        }
    }
}

// Waits until the X server started by `xserver` (with -displayfd 1) names its display.
bool waitForDisplay(ProgramRun& xserver, std::string& display) {
    return wektest::eventually(60000, [&] { return displayIn(xserver.output(), display); });
}

// The client's log file in the run's home, without the lines it writes every few seconds while
// it streams: what a failure message shows of the run.
std::string clientLog(const ProgramRun& run) {
    std::ifstream file(run.home() + "/.local/state/velmora-client/velmora-client.log");
    std::string text;
    for (std::string line; std::getline(file, line);)
        if (line.find("Received frame @") == std::string::npos && line.find("Paints in") == std::string::npos)
            text += line + "\n";
    return text;
}

// A clip of the test data with every picture of its reference decode.
struct ReferenceClip {
    ReferenceClip(const char* name, int width, int height)
        : name(name),
          width(width),
          height(height),
          pictures(referencePictures(std::string("/video/") + name + ".h264", width, height)) {}
    std::string name;
    int width;
    int height;
    std::vector<std::vector<unsigned char>> pictures;
};

// Grid of sample points over a picture, and the share of them that must show the reference
// picture within the tolerance: at colour edges the shaders' chroma filtering and the processor's
// conversion differ by more (a 1280x720 test picture showed 119 of 144 points within it, another
// clip's picture shows only a few).
constexpr int kGridColumns = 16;
constexpr int kGridRows = 9;
constexpr int kGridPoints = kGridColumns * kGridRows;
constexpr int kMatchingPoints = kGridPoints * 2 / 3;
// How far from the window's top left the video may begin (the page's canvas element is there).
constexpr int kWindowSearch = 8;

// The number of grid points of one reference picture that the window shows at the offset.
int matchingPoints(const QImage& window, const ReferenceClip& clip, const std::vector<unsigned char>& rgb,
                   int ox, int oy) {
    int matching = 0;
    for (int row = 0; row < kGridRows; ++row)
        for (int column = 0; column < kGridColumns; ++column) {
            const int px = (2 * column + 1) * clip.width / (2 * kGridColumns);
            const int py = (2 * row + 1) * clip.height / (2 * kGridRows);
            if (ox + px >= window.width() || oy + py >= window.height()) continue;
            const QRgb shown = window.pixel(ox + px, oy + py);
            const unsigned char* want = &rgb[(static_cast<std::size_t>(py) * clip.width + px) * 3];
            const int largest = std::max({std::abs(qRed(shown) - want[0]), std::abs(qGreen(shown) - want[1]),
                                          std::abs(qBlue(shown) - want[2])});
            if (largest <= kTolerance) ++matching;
        }
    return matching;
}

// Whether a window's picture shows one of the clip's pictures at its top left; `best` gets the
// most grid points any comparison matched.
bool showsClip(const QImage& window, const ReferenceClip& clip, int& best) {
    best = 0;
    if (window.isNull()) return false;
    for (const std::vector<unsigned char>& rgb : clip.pictures)
        for (int oy = 0; oy <= kWindowSearch; ++oy)
            for (int ox = 0; ox <= kWindowSearch; ++ox) {
                best = std::max(best, matchingPoints(window, clip, rgb, ox, oy));
                if (best >= kMatchingPoints) return true;
            }
    return false;
}

bool portOpen(int port) {
    try {
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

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
                ProgramRun close(VELMORA_X_CLOSE, {"Can't run Velmora Client as root"});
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
        {"refusal", {}, "<unset>", "<unset>", false, kRootRefused, {refusal}},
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
        EXPECT_NE(clientLog(run).find(c.line), std::string::npos) << clientLog(run);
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
        ProgramRun close(VELMORA_X_CLOSE, {title});
        return close.waitForExit(10000) == 0 || !run.running();
    }));
    EXPECT_EQ(run.waitForExit(60000), 0) << run.output();
}

TEST(ClientProgramTest, RunCommandShowsTheTestServersColourBars) {
    const std::vector<unsigned char> reference = referencePicture();
    ASSERT_FALSE(reference.empty());
    wektest::TempDir pictures{"screen"};
    // A display of the test's own: the windows of tests running beside it would cover the picture
    // on a shared one. The X server writes its display number to standard output.
    ProgramRun xserver("/usr/bin/Xvfb",
                       {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    std::string display;
    ASSERT_TRUE(waitForDisplay(xserver, display)) << xserver.output();
    ProgramRun run("/bin/bash", {VELMORA_SOURCE_DIR "/scripts/run.sh"},
                   {{"VELMORA_BIN_DIR", VELMORA_BIN_DIR}, {"DISPLAY", display}});

    int port = 0;
    ASSERT_TRUE(wektest::eventually(60000, [&] {
        const std::string out = run.output();
        const std::size_t at = out.find("test server at http://127.0.0.1:");
        if (at == std::string::npos) return false;
        port = std::atoi(out.c_str() + at + std::string("test server at http://127.0.0.1:").size());
        return port > 0;
    })) << run.output();

    int worst = 256;
    int shots = 0;
    const bool shown = wektest::eventually(120000, [&] {
        const QImage screen =
            grabScreen(pictures.file("screen-" + std::to_string(++shots) + ".png"), display);
        return !screen.isNull() && showsBars(screen, reference, worst);
    });
    EXPECT_TRUE(shown) << "closest position differs by " << worst << "\n" << run.output();

    // Ending the launcher ends the client, and the server with it.
    ::kill(run.pid(), SIGTERM);
    EXPECT_NE(run.waitForExit(60000), -1) << run.output();
    EXPECT_FALSE(portOpen(port));
    ::kill(xserver.pid(), SIGTERM);
    xserver.waitForExit(30000);
}

// Two remote screens of different sizes: the page opens a window per screen, each shows its own
// stream and the main window neither; closing a screen's window ends that screen's session only;
// a server that then has one screen gets the main window's canvas back.
TEST(ClientProgramTest, TwoRemoteScreensShowTheirStreamsInTheirOwnWindows) {
    const ReferenceClip clips[] = {{"bars-640x360", 640, 360}, {"baseline-1280x720", 1280, 720}};
    for (const ReferenceClip& clip : clips) ASSERT_FALSE(clip.pictures.empty()) << clip.name;
    wektest::TestServerOptions options;
    options.dataDir = VELMORA_TEST_DATA_DIR "/video";
    options.screens = 2;
    options.screenClips = {clips[0].name, clips[1].name};
    wektest::TestServer server(options);
    server.start();

    wektest::TempDir pictures{"screens"};
    ProgramRun xserver("/usr/bin/Xvfb",
                       {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    std::string display;
    ASSERT_TRUE(waitForDisplay(xserver, display)) << xserver.output();
    ProgramRun run(VELMORA_CLIENT_PROGRAM, {"-l", "debug", "--server", server.pageURL()},
                   {{"DISPLAY", display}});

    // The main window is titled with its page's address, each screen window with its screen and
    // the server's origin.
    const std::string origin =
        server.scheme() + "://" + server.hostText() + ":" + std::to_string(server.port());
    const std::string mainTitle = server.pageURL() + " - Velmora Client " + wek::versionStringDisplay();
    auto screenTitle = [&](int screen) {
        return "Screen " + std::to_string(screen) + " - " + origin + " - Velmora Client";
    };
    int shots = 0;
    std::string grabFailure;
    auto shows = [&](const std::string& title, const ReferenceClip& clip, int& best) {
        const QImage window = grabWindow(pictures.file("window-" + std::to_string(++shots) + ".png"), display,
                                         title, grabFailure);
        if (!window.isNull())
            grabFailure = "last picture of '" + title + "': " + std::to_string(window.width()) + "x" +
                          std::to_string(window.height());
        return showsClip(window, clip, best);
    };

    auto requestTargets = [&] {
        std::string targets;
        for (const wektest::ServerEvent& e : server.events().of("request")) targets += e.get("target") + " ";
        return targets;
    };
    // Each screen's window shows its own stream.
    for (int screen = 0; screen < 2; ++screen) {
        SCOPED_TRACE(screenTitle(screen));
        int best = 0;
        EXPECT_TRUE(
            wektest::eventually(120000, [&] { return shows(screenTitle(screen), clips[screen], best); }))
            << "at most " << best << " of " << kGridPoints << " points shown\n"
            << grabFailure << "\nrequests: " << requestTargets() << "\n"
            << clientLog(run);
    }
    // The main window's canvas is parked: it shows neither stream.
    for (const ReferenceClip& clip : clips) {
        int best = 0;
        EXPECT_FALSE(shows(mainTitle, clip, best)) << clip.name;
    }
    EXPECT_EQ(run.output().find("Timed out during retrieval of canvas"), std::string::npos) << clientLog(run);

    // Closing a screen's window ends that screen's session only: its video socket closes, the
    // other screen streams on, the connection stays.
    auto videoClosed = [&](int screen) {
        for (const wektest::ServerEvent& e : server.events().of("close"))
            if (e.get("kind") == "video" && e.getInt("screen") == screen) return true;
        return false;
    };
    auto framesOf = [&](int screen) {
        int count = 0;
        for (const wektest::ServerEvent& e : server.events().of("video"))
            if (e.getInt("screen") == screen) ++count;
        return count;
    };
    struct CloseCase {
        int screen;
        int streaming;  // the screen still streaming afterwards, -1 for none
    };
    for (const CloseCase& c : {CloseCase{1, 0}, CloseCase{0, -1}}) {
        SCOPED_TRACE(c.screen);
        EXPECT_TRUE(wektest::eventually(60000, [&] {
            ProgramRun close(VELMORA_X_CLOSE, {screenTitle(c.screen)}, {{"DISPLAY", display}});
            return close.waitForExit(10000) == 0;
        }));
        EXPECT_TRUE(wektest::eventually(60000, [&] { return videoClosed(c.screen); })) << clientLog(run);
        if (c.streaming >= 0) {
            EXPECT_FALSE(videoClosed(c.streaming));
            const int before = framesOf(c.streaming);
            EXPECT_TRUE(wektest::eventually(60000, [&] { return framesOf(c.streaming) > before + 30; }));
        }
        EXPECT_EQ(server.liveSockets("control"), 1);
        EXPECT_TRUE(run.running());
    }

    // The server now has one screen: the main window's canvas serves screen 0 again.
    ASSERT_TRUE(server.command("screens 1"));
    int best = 0;
    EXPECT_TRUE(wektest::eventually(120000, [&] { return shows(mainTitle, clips[0], best); }))
        << "at most " << best << " of " << kGridPoints << " points shown\n"
        << clientLog(run);

    ::kill(run.pid(), SIGTERM);
    EXPECT_NE(run.waitForExit(60000), -1) << clientLog(run);
    ::kill(xserver.pid(), SIGTERM);
    xserver.waitForExit(30000);
}

}  // namespace
