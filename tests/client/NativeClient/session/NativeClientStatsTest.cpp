// Tests of the running session statistics and their reply messages.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "NativeClientStats.h"
#include "RyxCSCom.h"
#include "WekMessage.h"

using wek::NativeClientStats;
using wek::RyxCSCom;
using wek::TimeStamp;
using wek::WekMessage;

namespace {

// Feeds hand-picked decode times, frame sizes, colour conversion times and frame ticks into a
// NativeClientStats and checks the figures it gives back. Samples go in through the calc and incr
// methods, and results come out as reply messages, summary lines or getters. Window-based figures
// need setStatsWindows first, which sizes the windows and clears what they held. Most figures are
// compared through this helper as text, so the number of decimals and the "-1.00" shown for a
// missing figure are part of what is checked.
std::string field(const WekMessage& message, const char* key) {
    return message.getStringValue(key);
}

TEST(NativeClientStatsTest, ReplyBeforeAnyFrameReportsNoFigures) {
    NativeClientStats stats(0);
    // The four arguments come back as SrvVSCnfNo, session, CSSvrFno and CSBlg. CSFno is the
    // object's own frame count, still 0 here.
    const WekMessage reply = stats.buildStatsMessage(3, 1, 42, 5);
    EXPECT_EQ(16, reply.getMsgType());
    EXPECT_EQ(3, reply.getIntValue("SrvVSCnfNo"));
    EXPECT_EQ(1, reply.getIntValue("session"));
    EXPECT_EQ(42, reply.getIntValue("CSSvrFno"));
    EXPECT_EQ(0, reply.getIntValue("CSFno"));
    EXPECT_EQ(5, reply.getIntValue("CSBlg"));
    // Means and deviations use -1.00 for "not enough samples", while the largest values and
    // counters start at a plain zero.
    for (const char* key : {"CSDas", "CSDss", "CSFSa", "CSFSs"}) EXPECT_EQ("-1.00", field(reply, key)) << key;
    EXPECT_EQ("0.00", field(reply, "CSDms"));
    EXPECT_EQ("0", field(reply, "CSFpInt"));
    EXPECT_EQ("0", field(reply, "CSFSm"));

    const WekMessage ack = NativeClientStats::buildAckMessage(1, 42);
    EXPECT_EQ(22, ack.getMsgType());
    EXPECT_EQ(1, ack.getIntValue("session"));
    EXPECT_EQ(42, ack.getIntValue("CSSvrFno"));
}

// Frame rate 25: mean window 50, variance window 100. The mean appears with the 50th sample, the
// deviation with the 51st (still 0.00), and takes a value with the 52nd.
TEST(NativeClientStatsTest, WindowsFillFromTheFrameRate) {
    NativeClientStats stats(0);
    stats.setStatsWindows(25);
    // The second TimeStamp argument is in milliseconds: 4 is reported as 4.00.
    auto add = [&](int ms, int size) { stats.calcDecodeStats(TimeStamp(0, ms), size); };
    for (int i = 1; i <= 49; ++i) add(4, 1000);
    WekMessage reply = stats.buildStatsMessage(0, 0, 0, 0);
    EXPECT_EQ("-1.00", field(reply, "CSDas"));
    EXPECT_EQ("-1.00", field(reply, "CSFSa"));
    add(4, 1000);  // 50th
    reply = stats.buildStatsMessage(0, 0, 0, 0);
    EXPECT_EQ("4.00", field(reply, "CSDas"));
    EXPECT_EQ("1000.00", field(reply, "CSFSa"));
    EXPECT_EQ("-1.00", field(reply, "CSDss"));
    add(4, 1000);  // 51st
    reply = stats.buildStatsMessage(0, 0, 0, 0);
    EXPECT_EQ("0.00", field(reply, "CSDss"));
    EXPECT_EQ("0.00", field(reply, "CSFSs"));
    // For scale, a plain mean of 49 fours and one 40 is 4.72. Only "above 4" is required, so the
    // exact averaging method is left open, but the largest values must match exactly.
    add(40, 5000);  // 52nd: a far sample moves mean and deviation
    reply = stats.buildStatsMessage(0, 0, 0, 0);
    EXPECT_GT(std::stod(field(reply, "CSDss")), 0.0);
    EXPECT_GT(std::stod(field(reply, "CSDas")), 4.0);
    EXPECT_EQ("40.00", field(reply, "CSDms"));
    EXPECT_EQ("5000", field(reply, "CSFSm"));

    // New stream parameters start the windows and the largest values again.
    stats.setStatsWindows(25);
    reply = stats.buildStatsMessage(0, 0, 0, 0);
    EXPECT_EQ("-1.00", field(reply, "CSDas"));
    EXPECT_EQ("0.00", field(reply, "CSDms"));
    EXPECT_EQ("0", field(reply, "CSFSm"));
}

// The deviation follows the samples: a steady alternation of 2 and 6 ms around a mean of 4 gives a
// deviation close to 2, in the unit of the samples.
TEST(NativeClientStatsTest, DeviationIsInTheUnitOfTheSamples) {
    NativeClientStats stats(0);
    stats.setStatsWindows(5);
    // Even turns add 2 and odd turns 6, each 2 away from the mean, so the variance is 4 and its
    // root 2. A variance reported without the root would fall outside the 0.5 tolerance.
    for (int i = 0; i < 400; ++i) stats.calcDecodeStats(TimeStamp(0, i % 2 ? 6 : 2), 100);
    const WekMessage reply = stats.buildStatsMessage(0, 0, 0, 0);
    EXPECT_NEAR(4.0, std::stod(field(reply, "CSDas")), 0.5);
    EXPECT_NEAR(2.0, std::stod(field(reply, "CSDss")), 0.5);
}

TEST(NativeClientStatsTest, LargerOfDecodeAndConversionIsReported) {
    NativeClientStats stats(0);
    stats.setStatsWindows(1);  // mean window 2
    // Three rounds are needed: two fill the mean window, and the third brings the deviation that
    // the summary line prints as 0.00.
    for (int i = 0; i < 3; ++i) {
        stats.calcDecodeStats(TimeStamp(0, 0), 10);  // 0 ms counts as 1
        stats.calcColorConvTime(TimeStamp(0, 7));
    }
    const WekMessage reply = stats.buildStatsMessage(0, 0, 0, 0);
    EXPECT_EQ("7.00", field(reply, "CSDas"));
    EXPECT_EQ("7.00", field(reply, "CSDms"));
    // The label follows the larger mean: "rec" when conversion wins with 7 against 1, "dec" when
    // only decode times exist.
    EXPECT_EQ("Screen #0: 0 fpi, 7.00ms avg rec, 0.00 std dev, frame 0", stats.summaryLine(0, 0));

    // A separate object without conversion samples, since a 7 would hide the decode time of 0
    // being raised to 1.
    NativeClientStats decodeOnly(0);
    decodeOnly.setStatsWindows(1);
    decodeOnly.calcDecodeStats(TimeStamp(0, 0), 10);
    decodeOnly.calcDecodeStats(TimeStamp(0, 0), 10);
    EXPECT_EQ("1.00", field(decodeOnly.buildStatsMessage(0, 0, 0, 0), "CSDas"));
    EXPECT_EQ("1.00", field(decodeOnly.buildStatsMessage(0, 0, 0, 0), "CSDms"));
}

// A frame rate below 1 sizes the windows as frame rate 1 would, not as empty or negative ones.
TEST(NativeClientStatsTest, FrameRateBelowOneActsAsOne) {
    for (int rate : {0, -5}) {
        NativeClientStats stats(0);
        stats.setStatsWindows(rate);
        // Rate 1 gives a mean window of 2, so the first sample must still report -1.00 and the
        // second completes the mean.
        stats.calcDecodeStats(TimeStamp(0, 3), 10);
        EXPECT_EQ("-1.00", field(stats.buildStatsMessage(0, 0, 0, 0), "CSDas")) << rate;
        stats.calcDecodeStats(TimeStamp(0, 3), 10);
        EXPECT_EQ("3.00", field(stats.buildStatsMessage(0, 0, 0, 0), "CSDas")) << rate;
    }
}

TEST(NativeClientStatsTest, FramesPerIntervalCountsWholeSeconds) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> ticks;
        int expected;
    };
    // A tick on a whole second still belongs to the interval it ends, and a frame past that point
    // closes the interval. In the third case 1500 closes the first interval with 3 frames, then
    // 2001 closes the second with 1500 and 1600, giving 2. In the last case 5500, 5600 and 6000
    // share an interval that 6001 closes with 3.
    const Case cases[] = {
        {"nothing closed yet", {100, 200, 1000}, 0},
        {"frames 1000 ms apart", {1000, 2000, 3000, 4000}, 1},
        {"second interval full", {100, 200, 300, 1500, 1600, 2001}, 2},
        // A pause closes the old interval; the new one is aligned to whole seconds from 0.
        {"after a pause", {500, 5500, 5600, 6000, 6001}, 3},
    };
    for (const Case& c : cases) {
        NativeClientStats stats(0);
        for (std::int64_t tick : c.ticks) stats.incrFrameNumberPerInterval(tick);
        EXPECT_EQ(c.expected, stats.getFramesPerInterval()) << c.what;
        EXPECT_EQ(std::to_string(c.expected), field(stats.buildStatsMessage(0, 0, 0, 0), "CSFpInt"))
            << c.what;
    }
}

TEST(NativeClientStatsTest, SummaryLineNamesTheBacklog) {
    NativeClientStats stats(0);
    for (int i = 0; i < 5; ++i) stats.incrFrameNumber();
    // The frame shown is the argument 7, not the own count of 5; their difference is the backlog
    // of 2. The backlog part disappears when both are equal, and the averages are left out while
    // there are none.
    EXPECT_EQ("Screen #2: 0 fpi, frame 7, backlog 2", stats.summaryLine(2, 7));
    EXPECT_EQ("Screen #2: 0 fpi, frame 5", stats.summaryLine(2, 5));
    stats.setStatsWindows(1);
    for (int i = 0; i < 3; ++i) stats.calcDecodeStats(TimeStamp(0, 4), 10);
    EXPECT_EQ("Screen #2: 0 fpi, 4.00ms avg dec, 0.00 std dev, frame 5", stats.summaryLine(2, 5));
}

TEST(NativeClientStatsTest, DecodeSummaryResetsTheExtremes) {
    NativeClientStats stats(0);
    stats.setStatsWindows(1);
    stats.calcDecodeStats(TimeStamp(0, 2), 10);
    stats.calcDecodeStats(TimeStamp(0, 8), 10);
    EXPECT_EQ("avg decode time 5.00ms, min/max 2.0/8.0ms", stats.takeDecodeSummary());
    stats.calcDecodeStats(TimeStamp(0, 3), 10);
    // Without the reset the extremes would still read 2.0/8.0. Only this part of the text is
    // compared, not the mean.
    EXPECT_NE(std::string::npos, stats.takeDecodeSummary().find("min/max 3.0/3.0ms"));
}

// Writers on two threads while a third reads replies (run under ThreadSanitizer too).
TEST(NativeClientStatsTest, ConcurrentSamplesAndReplies) {
    NativeClientStats stats(0);
    stats.setStatsWindows(25);
    std::thread decoder([&] {
        for (int i = 0; i < 2000; ++i) {
            stats.incrFrameNumber();
            stats.calcDecodeStats(TimeStamp(i, 3), 1000);
            // Ticks advance 10 ms per frame up to 19990, so intervals keep closing while replies
            // are being built.
            stats.incrFrameNumberPerInterval(i * 10);
        }
    });
    std::thread converter([&] {
        for (int i = 0; i < 2000; ++i) stats.calcColorConvTime(TimeStamp(i, 2));
    });
    for (int i = 0; i < 200; ++i) {
        // The figures depend on thread timing, so only the message type is checked.
        const WekMessage reply = stats.buildStatsMessage(0, 0, i, 0);
        EXPECT_EQ(16, reply.getMsgType());
        // Restarts the windows four times, at 0, 50, 100 and 150, while both writers are adding to
        // them.
        if (i % 50 == 0) stats.setStatsWindows(25);
    }
    // Both threads use stats by reference and must end before it is destroyed. Destroying an
    // unjoined std::thread terminates the program, so the loop above uses EXPECT, which does not
    // leave the test early as ASSERT would.
    decoder.join();
    converter.join();
    // An exact 2000 shows that no increment was lost and that restarting the windows leaves the
    // frame count alone.
    EXPECT_EQ(2000, stats.getFrameNumber());
}

}  // namespace
