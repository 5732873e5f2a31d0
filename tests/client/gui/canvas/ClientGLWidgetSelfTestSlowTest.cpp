// ClientGLWidgetSelfTestSlowTest.cpp
//
// The start-up self-test: the copy benchmark (hundreds of megabytes, hence slow) and the answer
// for a colour format.

#include <gtest/gtest.h>

#include "CanvasTestSupport.h"
#include "CapturingChannel.h"
#include "ClientGLWidget.h"

namespace {

// The text after `prefix` in the first line that starts with it.
std::string lineAfter(wektest::CapturingChannel& channel, const std::string& prefix) {
    for (const auto& line : channel.lines())
        if (line.text.rfind(prefix, 0) == 0) return line.text.substr(prefix.size());
    return "<none>";
}

TEST(CanvasSelfTest, QuickTestBenchmarksCopiesThenAnswersForTheFormat) {
    wektest::ScopedCaptureLogger log("trace");
    auto canvas = wektest::shownCanvas(64, 64);
    EXPECT_TRUE(canvas->runQuickTest("0"));
    for (const char* round : {"4k", "8k"}) {
        const std::string rest = lineAfter(log.channel(), std::string("Memory copy ") + round + ": avg ");
        ASSERT_NE(rest, "<none>") << round;
        EXPECT_NE(rest.rfind("-1", 0), 0u) << rest;  // ten samples exceed the window of five
        EXPECT_NE(rest.find(" ms, min/max "), std::string::npos) << rest;
    }
    EXPECT_TRUE(log.channel().contains("Format '0' supported"));
    EXPECT_FALSE(canvas->runQuickTest("210"));
    EXPECT_TRUE(log.channel().contains("Format '210' not supported"));
    log.channel().clear();
    EXPECT_FALSE(canvas->runQuickTest("yuv"));
    EXPECT_TRUE(log.channel().contains("Color format 'yuv' is not a number"));
    EXPECT_FALSE(log.channel().contains("Memory copy"));
    EXPECT_TRUE(canvas->runQuickTest("1,60"));  // GBRP, with a thousands separator
}

}  // namespace
