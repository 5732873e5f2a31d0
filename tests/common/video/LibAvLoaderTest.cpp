// Tests of the FFmpeg run-time loader: the candidate order, loading the real libraries once
// (also from concurrent first calls), a library without a needed symbol, a library of another
// major version and no library at all. An opened library stays loaded for the process, so each
// case that loads needs a process of its own (ctest runs every case alone) and is skipped when an
// earlier case of the same process has loaded already.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestTempDir.h"
#include "CapturingChannel.h"
#include "ClientGlobalSettings.h"
#include "LibAvLoader.h"

namespace {

namespace fs = std::filesystem;

std::string major(int value) {
    return std::to_string(value);
}

class LibAvLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        if (!wek::s_avutilLibPath.empty())
            GTEST_SKIP() << "the loader ran before in this process; run this case alone (ctest does)";
        m_savedDirectory = wek::s_libAVDirectory.get();
    }
    void TearDown() override { wek::s_libAVDirectory.set(m_savedDirectory); }

    // Puts the built stand-in `fake` into the scratch directory under libavutil's versioned name
    // and makes that directory the configured one; the path of the copy.
    std::string installFakeAvUtil(const std::string& fake) {
        const std::string source =
            std::string(VELMORA_TEST_BINARY_DIR) + "/fakelibav/libfake_avutil_" + fake + ".so";
        const std::string target =
            m_scratch.directory() + "/" + wek::libAvFileNames(wek::LibAvLibrary::AvUtil).versioned;
        fs::copy_file(source, target);
        wek::s_libAVDirectory.set(m_scratch.directory());
        return target;
    }

    wektest::TempDir m_scratch{"velmora-libav"};
    std::string m_savedDirectory;
};

TEST(LibAvLoaderCandidatesTest, ConfiguredDirectoryThenVersionedThenPlainNames) {
    const std::string versioned = "libavcodec.so." + major(LIBAVCODEC_VERSION_MAJOR);
    EXPECT_EQ((std::vector<std::string>{"/opt/ff/" + versioned, versioned, "./" + versioned, "libavcodec.so",
                                        "./libavcodec.so"}),
              wek::libAvCandidates(wek::LibAvLibrary::AvCodec, "/opt/ff"));
    EXPECT_EQ((std::vector<std::string>{"libswscale.so." + major(LIBSWSCALE_VERSION_MAJOR),
                                        "./libswscale.so." + major(LIBSWSCALE_VERSION_MAJOR), "libswscale.so",
                                        "./libswscale.so"}),
              wek::libAvCandidates(wek::LibAvLibrary::SwScale, ""));
}

TEST_F(LibAvLoaderTest, ConcurrentFirstCallsSearchOnceAndLaterCallsLogNothing) {
    wektest::ScopedCaptureLogger capture("trace");
    std::vector<std::thread> callers;
    std::vector<char> results(4, 0);
    for (std::size_t i = 0; i < results.size(); ++i)
        callers.emplace_back([&results, i] { results[i] = wek::initLibAv(); });
    for (std::thread& caller : callers) caller.join();
    for (char result : results) EXPECT_TRUE(result);
    EXPECT_TRUE(wek::libAvUtilLoaded() && wek::libAvCodecLoaded() && wek::libAvScaleAvailable());

    int searches = 0;
    for (const auto& line : capture.channel().lines())
        if (line.text.find("Trying to load '") != std::string::npos) ++searches;
    EXPECT_EQ(3, searches);
    const std::string dir = wek::s_libAVDirectory.get();
    EXPECT_TRUE(capture.channel().contains("Loaded '" + dir + "/libavcodec.so." +
                                           major(LIBAVCODEC_VERSION_MAJOR) + "'"));
    EXPECT_EQ(dir + "/libswscale.so." + major(LIBSWSCALE_VERSION_MAJOR), wek::s_swscaleLibPath);
    EXPECT_NE(nullptr, wek::g_avcodecFindDecoder_by_name);
    EXPECT_NE(nullptr, wek::g_swsFreeContext);

    capture.channel().clear();
    EXPECT_TRUE(wek::initLibAv());
    EXPECT_TRUE(capture.channel().lines().empty());
}

TEST_F(LibAvLoaderTest, LibraryWithoutANeededSymbolLeavesFFmpegUnavailable) {
    const std::string path = installFakeAvUtil("missing_symbol");
    wektest::ScopedCaptureLogger capture("trace");
    EXPECT_FALSE(wek::initLibAv());
    EXPECT_FALSE(wek::libAvUtilLoaded());
    EXPECT_TRUE(capture.channel().contains("Can't find symbol 'av_frame_unref' in " + path));
    EXPECT_TRUE(capture.channel().contains("Can't load symbols from '" + path + "', no libav support"));
    EXPECT_FALSE(capture.channel().contains("Trying to load 'libavcodec'"));
    // Symbols resolved before the missing one stay set; the library still does not count.
    EXPECT_NE(nullptr, wek::g_avFrameFree);
    EXPECT_FALSE(wek::initLibAv());
}

TEST_F(LibAvLoaderTest, LibraryOfAnotherMajorIsRefused) {
    const std::string path = installFakeAvUtil("wrong_major");
    wektest::ScopedCaptureLogger capture("trace");
    EXPECT_FALSE(wek::initLibAv());
    EXPECT_FALSE(wek::libAvUtilLoaded());
    EXPECT_TRUE(capture.channel().contains("Refusing '" + path + "': libavutil major version " +
                                           major(LIBAVUTIL_VERSION_MAJOR + 1) + ", this build needs " +
                                           major(LIBAVUTIL_VERSION_MAJOR)));
    EXPECT_FALSE(capture.channel().contains("Loaded '"));
    EXPECT_FALSE(capture.channel().contains("Trying to load 'libavcodec'"));
}

TEST_F(LibAvLoaderTest, NoLibraryAnywhere) {
    wek::libAvFileNames(wek::LibAvLibrary::AvUtil) = {"libvelmora-absent.so.1", "libvelmora-absent.so"};
    wek::s_libAVDirectory.set(m_scratch.directory());
    wektest::ScopedCaptureLogger capture("trace");
    EXPECT_FALSE(wek::initLibAv());
    const std::vector<std::string> expected = {
        "Trying to load 'libavutil'",
        "Can't find '" + m_scratch.directory() + "/libvelmora-absent.so.1', trying default",
        "Can't find './libvelmora-absent.so.1'",
        "Can't find './libvelmora-absent.so'",
        "Failed to load 'avutil' library",
    };
    const std::vector<std::string> texts = capture.channel().texts();
    EXPECT_EQ(expected, texts);
    EXPECT_EQ(Poco::Message::PRIO_WARNING, capture.channel().lines().back().priority);
}

}  // namespace
