// StartupPiecesTest.cpp
//
// Pieces of the start-up that run in process: the working directory, the supported encodings
// and the rendering modes.

#include <gtest/gtest.h>

#include <list>

#include "NativeClientStartup.h"

namespace {

TEST(StartupPiecesTest, MissingProgramDirectoryIsRefused) {
    EXPECT_FALSE(wek::NativeClientStartup::changeToProgramDirectory("/nonexistent/velmora/dir/"));
}

TEST(StartupPiecesTest, StreamSpecsAreListedOnceInOrder) {
    using wek::DecoderDescriptor;
    using wek::WekVideoStreamSpec;
    const WekVideoStreamSpec a(static_cast<wek::WekVideoEncoding>(0), static_cast<wek::WekColorFormat>(0), 8);
    const WekVideoStreamSpec b(static_cast<wek::WekVideoEncoding>(6), static_cast<wek::WekColorFormat>(6), 8);
    const WekVideoStreamSpec c(static_cast<wek::WekVideoEncoding>(0), static_cast<wek::WekColorFormat>(0),
                               10);
    std::list<DecoderDescriptor> rows(4);
    auto it = rows.begin();
    (it++)->streamSpec = b;
    (it++)->streamSpec = a;
    (it++)->streamSpec = b;
    it->streamSpec = c;
    const std::list<WekVideoStreamSpec> specs = wek::NativeClientStartup::distinctStreamSpecs(rows);
    EXPECT_EQ((std::list<WekVideoStreamSpec>{b, a, c}), specs);
}

TEST(StartupPiecesTest, RenderModesAreExact) {
    for (const char* mode : {"normal", "quads", "off"})
        EXPECT_TRUE(wek::NativeClientStartup::isValidRenderMode(mode));
    for (const char* mode : {"Normal", "", "OFF", "quad"})
        EXPECT_FALSE(wek::NativeClientStartup::isValidRenderMode(mode));
}

}  // namespace
