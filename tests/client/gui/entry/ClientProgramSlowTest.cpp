// The program's pictures as a user sees them: the run command showing the test server's colour
// bars, and two remote screens, each in a window of its own, checked in pictures of the X screen
// and of each window taken from outside. (How the program starts and refuses to start:
// ClientProgramStartSlowTest.cpp.)

#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ColorConversion.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/StreamSocket.h"
#include "ProgramRun.h"
#include "StreamDecoderOpenH264.h"
#include "TestServer.h"
#include "TestTempDir.h"
#include "ThreadTestSupport.h"
#include "WekVersion.h"
#include "WekVideoStreamSpec.h"

namespace {

using wektest::ProgramRun;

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

// Waits until the X server started by `xserver` (with -displayfd 1) names its display. The
// servers run with -noreset: an X server resets when its last client leaves, and a connection
// made during the reset is refused, so a late tool of an ended test that had this display number
// before must not leave the program under test without its display.
bool waitForDisplay(ProgramRun& xserver, std::string& display) {
    return wektest::eventually(60000, [&] { return displayIn(xserver.output(), display); });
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

TEST(ClientProgramTest, RunCommandShowsTheTestServersColourBars) {
    const std::vector<unsigned char> reference = referencePicture();
    ASSERT_FALSE(reference.empty());
    wektest::TempDir pictures{"screen"};
    // A display of the test's own: the windows of tests running beside it would cover the picture
    // on a shared one. The X server writes its display number to standard output.
    ProgramRun xserver("/usr/bin/Xvfb",
                       {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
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
                       {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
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
            << run.clientLog();
    }
    // The main window's canvas is parked: it shows neither stream.
    for (const ReferenceClip& clip : clips) {
        int best = 0;
        EXPECT_FALSE(shows(mainTitle, clip, best)) << clip.name;
    }
    // No screen's decoder gave up, also where a window's page loaded after the decoder's wait for
    // its canvas (a loaded machine) and the canvas came late.
    EXPECT_EQ(run.output().find("Init of decoder failed"), std::string::npos) << run.clientLog();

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
            ProgramRun close(VELMORA_X_CLOSE, {screenTitle(c.screen), std::to_string(run.pid())},
                             {{"DISPLAY", display}});
            return close.waitForExit(10000) == 0;
        }));
        EXPECT_TRUE(wektest::eventually(60000, [&] { return videoClosed(c.screen); })) << run.clientLog();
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
        << run.clientLog();

    ::kill(run.pid(), SIGTERM);
    EXPECT_NE(run.waitForExit(60000), -1) << run.clientLog();
    ::kill(xserver.pid(), SIGTERM);
    xserver.waitForExit(30000);
}

}  // namespace
