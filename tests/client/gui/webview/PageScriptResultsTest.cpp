// Reading the page's geometry and colour results: rounding before the flip, zoom, missing keys,
// texts that are not objects, and the colour rules.

#include <gtest/gtest.h>

#include <stdexcept>

#include "PageScriptResults.h"

namespace {

// Checks how JSON text from page scripts becomes viewports, page sizes, a canvas flag and a clear
// colour, and how two plain sizes give a full-screen zoom. The viewport and colour tests walk
// tables and put each JSON text in the failure trace, while the others call the functions with
// literals. The geometry readers turn missing keys and non-object text into zeros, whereas the
// colour reader keeps absent, invalid and malformed results apart. The tests share no state, so
// their order does not matter.
TEST(PageScriptResultsTest, CanvasRectangleBecomesABottomLeftViewport) {
    struct Case {
        const char* json;
        double zoom;
        int widgetHeight;
        GlViewport expected;
    };
    // The expected y is widgetHeight minus the scaled and rounded bottom: at zoom 0.5 a bottom of
    // 610 becomes 305, and 700 - 305 = 395. A bottom of 1e300 is first held to 2147483647, so a
    // height of 0 gives -2147483647.
    const Case cases[] = {
        {R"({"left":10,"top":10,"bottom":610,"width":800,"height":600})", 1.0, 700, {10, 90, 800, 600}},
        // Each value is scaled and rounded before the subtraction.
        {R"({"left":10,"top":10,"bottom":610,"width":800,"height":600})", 0.5, 700, {5, 395, 400, 300}},
        // Halves go away from zero: 2.5 -> 3, 302.5 -> 303, -2.5 -> -3.
        {R"({"left":5,"bottom":605,"width":5,"height":-5})", 0.5, 700, {3, 397, 3, -3}},
        {R"({"left":10.4,"bottom":99.6,"width":0.5,"height":1.49})", 1.0, 100, {10, 0, 1, 1}},
        // Missing keys and texts that are not objects read as zero.
        {R"({"width":800})", 1.0, 700, {0, 700, 800, 0}},
        {"[1,2,3]", 1.0, 700, {0, 700, 0, 0}},
        {"not json", 2.0, 50, {0, 50, 0, 0}},
        {R"({"left":"10","bottom":1e300,"width":null})", 1.0, 0, {0, -2147483647, 0, 0}},
        // The page's values at and beyond the int limits: the flip is bounded, never overflows.
        {R"({"bottom":-1e300})", 1.0, 700, {0, 2147483647, 0, 0}},
        {R"({"bottom":-2147483648})", 1.0, 1, {0, 2147483647, 0, 0}},
        {R"({"bottom":2147483647})", 1.0, -2, {0, -2147483648, 0, 0}},
        {R"({"bottom":2147483647})", 1.0, 2147483647, {0, 0, 0, 0}},
        {R"({"left":-1e300,"bottom":-4294967296,"width":1e300,"height":-1e300})",
         4.0,
         2147483647,
         {-2147483648, 2147483647, 2147483647, -2147483648}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const GlViewport v = canvasViewport(QString::fromUtf8(c.json), c.zoom, c.widgetHeight);
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
        EXPECT_EQ(v.width, c.expected.width);
        EXPECT_EQ(v.height, c.expected.height);
    }
    // A hidden viewport equals the result for a page that reports no rectangle: no size, with y at
    // the full widget height.
    EXPECT_EQ(hiddenViewport(700), (GlViewport{0, 700, 0, 0}));
}

TEST(PageScriptResultsTest, PageSizeIsTheIntegerPartOfTheScaledValues) {
    // The product is cut, not rounded: 1001 * 0.5 = 500.5 gives 500, where the viewport's rounding
    // would give 501.
    EXPECT_EQ(
        scaledPageSize(R"({"scrollWidth":1001,"scrollHeight":701})", "scrollWidth", "scrollHeight", 0.5),
        QSize(500, 350));
    // Read as integers first: 999.9 is 999, times 1.0.
    EXPECT_EQ(
        scaledPageSize(R"({"scrollWidth":999.9,"scrollHeight":20})", "scrollWidth", "scrollHeight", 1.0),
        QSize(999, 20));
    EXPECT_EQ(scaledPageSize(R"({"w":1})", "scrollWidth", "scrollHeight", 1.0), QSize(0, 0));
    EXPECT_EQ(scaledPageSize("", "scrollWidth", "scrollHeight", 1.0), QSize(0, 0));

    EXPECT_TRUE(pageHasCanvas(R"({"hasCanvas":1})"));
    EXPECT_FALSE(pageHasCanvas(R"({"hasCanvas":0})"));
    EXPECT_FALSE(pageHasCanvas(R"({"hasCanvas":"1"})"));
    EXPECT_FALSE(pageHasCanvas("null"));
}

TEST(PageScriptResultsTest, BackgroundColourTable) {
    struct Case {
        const char* json;
        // Separates an empty optional from a colour that is there but invalid; `valid` counts only
        // when this is true.
        bool present;
        bool valid;
        QColor expected;
    };
    // A missing alpha means opaque, and an alpha of 7 is held to 1, which gives 255. Red, green
    // and blue are not held to their range, so 256 or -1 gives a present but invalid colour.
    const Case cases[] = {
        {R"({"red":0,"green":0,"blue":0,"alpha":0})", true, true, QColor(0, 0, 0, 0)},
        {R"({"red":255,"green":255,"blue":255})", true, true, QColor(255, 255, 255, 255)},
        {R"({"red":10,"green":20,"blue":30,"alpha":0.5})", true, true,
         QColor::fromRgbF(10 / 255.0, 20 / 255.0, 30 / 255.0, 0.5)},
        {R"({"red":10,"green":20,"blue":30,"alpha":7})", true, true, QColor(10, 20, 30, 255)},
        // A named colour: the script finds no parenthesis and names one empty part.
        {R"({"red":""})", false, false, QColor()},
        {R"({"red":1,"green":2})", false, false, QColor()},
        {R"({"red":256,"green":0,"blue":0})", true, false, QColor()},
        {R"({"red":-1,"green":0,"blue":0,"alpha":1})", true, false, QColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<QColor> color = pageClearColor(QString::fromUtf8(c.json));
        ASSERT_EQ(color.has_value(), c.present);
        if (!c.present) continue;
        ASSERT_EQ(color->isValid(), c.valid);
        if (c.valid) {
            // rgba() packs 8 bits per channel, so finer differences in QColor's 16-bit storage do
            // not fail the comparison.
            EXPECT_EQ(color->rgba(), c.expected.rgba());
        }
    }
    // Text that is not an object throws here, unlike in the geometry readers.
    EXPECT_THROW(pageClearColor("rgb(1, 2, 3)"), std::invalid_argument);
    EXPECT_THROW(pageClearColor(R"({"red":"a","green":0,"blue":0})"), std::invalid_argument);
    EXPECT_THROW(pageClearColor(R"({"red":1,"green":0,"blue":0,"alpha":"x"})"), std::invalid_argument);
}

TEST(PageScriptResultsTest, FullScreenZoomOnlyScalesDown) {
    const QSize screen(1920, 1080);
    // The zoom is the smallest of 1 and the two screen-to-page ratios. Here both ratios are 0.5;
    // for 1280 x 720 both are 1.5, so 1 wins.
    EXPECT_DOUBLE_EQ(fullScreenZoom(screen, QSize(3840, 2160)), 0.5);
    EXPECT_DOUBLE_EQ(fullScreenZoom(screen, QSize(1280, 720)), 1.0);
    EXPECT_DOUBLE_EQ(fullScreenZoom(screen, QSize(1920, 1080)), 1.0);
    EXPECT_DOUBLE_EQ(fullScreenZoom(screen, QSize(0, 0)), 1.0);
    // Only one direction too large: the smaller ratio wins.
    EXPECT_DOUBLE_EQ(fullScreenZoom(screen, QSize(1920, 2160)), 0.5);
    EXPECT_DOUBLE_EQ(fullScreenZoom(screen, QSize(3840, 540)), 0.5);
}

}  // namespace
