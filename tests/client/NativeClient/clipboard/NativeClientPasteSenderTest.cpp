// Local clipboard text sent to the server in paced fragments: how a text is cut, how fast the
// fragments go, and how a job stops for a newer text, a proxy that ends or a refused fragment.
// The proxy is a stand-in that records each message with the time it was queued.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "NativeClientClipboardValues.h"
#include "NativeClientPasteSender.h"
#include "NativeClientServerProxyInterface.h"
#include "ThreadTestSupport.h"
#include "WekCompToken.h"
#include "WekMessage.h"

namespace wektest {
namespace {

using wek::NativeClientPasteSender;

// Hands texts to the paste sender and checks the fragments that reach a recording proxy. The first
// two tests call the cutting and pacing functions directly, without a proxy. The others register a
// proxy, hand over a text, wait for a number of fragments and then for the job to end before they
// compare. The registered proxy and the bandwidth setting are shared by the whole process, so the
// fixture resets them around each test.
constexpr int kWaitMs = 20000;

struct Fragment {
    long long number;
    long long total;
    std::string data;
    long long atMs;
};

class RecordingProxy : public wek::NativeClientServerProxyInterface {
public:
    bool connectServerProxyToServer(wek::WekWebSocket*, const std::string&) override { return false; }
    void startProxy() override {}
    std::string getProxyName() const override { return "recorder"; }
    bool postToProxy(wek::BaseEvent*) override { return false; }
    bool sendClipboard(const std::string&) override { return false; }
    bool sendClientInfo(int, const std::string&, int) override { return true; }

    // The fragment is recorded before the answer is given, so a refused fragment counts as well.
    // The numbers are read back from the message text, which checks what would really be sent.
    bool sendControlMsg(const std::string& text, const std::string& description, bool) override {
        wek::WekMessage message(text);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fragments.push_back({message.getTickValue("SvrPstum"), message.getTickValue("SvrPstTotal"),
                               message.getStringValue("SvrPstData"), steadyMs()});
        m_descriptions.push_back(description);
        m_changed.notify_all();
        return m_accept;
    }

    std::vector<Fragment> fragments() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fragments;
    }
    bool waitCount(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested before waiting, so fragments that came earlier are not missed.
        // It asks for at least the count; a test that needs an exact number must check it after
        // the job has ended.
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs * waitScale()),
                                  [&] { return m_fragments.size() >= count; });
    }
    void refuse() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_accept = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Fragment> m_fragments;
    std::vector<std::string> m_descriptions;
    bool m_accept = true;
};

class PasteSender : public testing::Test {
protected:
    void SetUp() override {
        wek::resetClipboardValues();
        wek::WekLogger::m_featureTrace = wek::WEK_COMP_PASTE;
        NativeClientPasteSender::registerProxy(&m_proxy);
    }
    void TearDown() override {
        // Unregistering first lets a waiting job end early. The wait after it must not be left
        // out, because m_proxy is destroyed with the fixture and no job may still use it.
        NativeClientPasteSender::unregisterProxy(&m_proxy);
        EXPECT_TRUE(eventually(kWaitMs, [] { return NativeClientPasteSender::unfinishedJobs() == 0; }));
        wek::resetClipboardValues();
    }
    bool jobsEnded() {
        return eventually(kWaitMs, [] { return NativeClientPasteSender::unfinishedJobs() == 0; });
    }

    ScopedCaptureLogger m_capture{"trace"};
    RecordingProxy m_proxy;
};

// The fragment lengths of a text, as the job cuts it.
std::vector<std::size_t> cut(const std::string& text, int size) {
    std::vector<std::size_t> lengths;
    std::size_t offset = 0;
    // The body runs once even for an empty text, which gives a single length of 0. For other texts
    // the loop ends only because each length is above 0.
    do {
        const std::size_t n = NativeClientPasteSender::nextFragmentLength(text, offset, size);
        lengths.push_back(n);
        offset += n;
    } while (offset < text.size());
    return lengths;
}

std::string euros(int count) {
    std::string text;
    // The three bytes are the UTF-8 form of one euro sign, so 700 of them make 2100 bytes.
    for (int i = 0; i < count; ++i) text += "\xE2\x82\xAC";
    return text;
}

// With euro signs and a size of 1000, 333 whole characters fit, which is 999 bytes; after two such
// fragments 2100 - 1998 = 102 bytes remain. Where no character boundary can be found within the
// size, the cut falls at the size itself: one euro sign at size 2 gives 2 and 1. Sizes of 0 or
// below count as 1000.
TEST(PasteFragments, CutsAtTheSizeAndNeverInsideACharacter) {
    struct Case {
        const char* name;
        std::string text;
        int size;
        std::vector<std::size_t> lengths;
    } cases[] = {
        {"2500 bytes", std::string(2500, 'a'), 1000, {1000, 1000, 500}},
        {"exactly one fragment", std::string(1000, 'a'), 1000, {1000}},
        {"empty text", "", 1000, {0}},
        {"size 0 uses 1000", std::string(2500, 'a'), 0, {1000, 1000, 500}},
        {"size -5 uses 1000", std::string(2500, 'a'), -5, {1000, 1000, 500}},
        {"3-byte characters", euros(700), 1000, {999, 999, 102}},
        {"character longer than the size", euros(1), 2, {2, 1}},
        {"no UTF-8 at all", std::string(5, '\x80'), 2, {2, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lengths, cut(c.text, c.size));
    }
}

// The rate is bandwidth divided by size, but at least 1: 500 / 1000 still gives one fragment per
// second. The gap is 1000 ms divided by the rate with the fraction dropped, so a rate of 3 gives
// 333 ms.
TEST(PasteFragments, RateAndGapFollowBandwidthAndSize) {
    struct Case {
        int bandwidth;
        int size;
        int perSecond;
        int gapMs;
    } cases[] = {
        {1000, 1000, 1, 1000}, {4000, 1000, 4, 250}, {500, 1000, 1, 1000},
        {1000, 0, 1, 1000},    {0, 1000, 1, 1000},   {3000, 1000, 3, 333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bandwidth) + "/" + std::to_string(c.size));
        const double rate = NativeClientPasteSender::fragmentRate(c.bandwidth, c.size);
        EXPECT_EQ(c.perSecond, static_cast<int>(rate));
        EXPECT_EQ(c.gapMs, NativeClientPasteSender::fragmentGapMs(rate));
    }
}

TEST_F(PasteSender, SendsNumberedFragmentsAtTheServersPace) {
    // At 1000 bytes per fragment this allows 4 fragments per second, hence the pause of 250 ms
    // checked below.
    wek::g_maxPastePasteBandwith = 4000;
    const std::string text = std::string(1000, 'a') + std::string(1000, 'b') + std::string(500, 'c');
    ASSERT_TRUE(NativeClientPasteSender::handOver(text));
    ASSERT_TRUE(m_proxy.waitCount(3));
    // Waiting for the end of the job as well makes the exact count below meaningful, as a fourth
    // fragment would be recorded by then.
    ASSERT_TRUE(jobsEnded());
    const std::vector<Fragment> sent = m_proxy.fragments();
    ASSERT_EQ(3u, sent.size());
    const long long numbers[] = {0, 1, 2};
    // The first fragment carries a total of 1 and the later ones 2, the number of the last
    // fragment. Numbers and totals both count from zero.
    const long long totals[] = {1, 2, 2};
    const char fill[] = {'a', 'b', 'c'};
    const std::size_t sizes[] = {1000, 1000, 500};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(numbers[i], sent[i].number);
        EXPECT_EQ(totals[i], sent[i].total);
        EXPECT_EQ(std::string(sizes[i], fill[i]), sent[i].data);
    }
    // Never faster than the pause between fragments.
    EXPECT_GE(sent[1].atMs - sent[0].atMs, 250);
    EXPECT_GE(sent[2].atMs - sent[1].atMs, 250);
    EXPECT_TRUE(m_capture.channel().contains("Sending paste buffer 2500 bytes, 4 frags/sec"));
    EXPECT_TRUE(m_capture.channel().contains("Done sending paste buffer"));
}

TEST_F(PasteSender, ShortAndEmptyTextsGoAsOneFragmentZeroOfZero) {
    // A text of exactly 1000 bytes is the longest that still fits one fragment. The empty text is
    // sent too, with empty data.
    for (const std::string& text : {std::string(1000, 'x'), std::string()}) {
        SCOPED_TRACE(text.size());
        // Both texts go to the same proxy, whose record keeps growing, so the check is for one
        // more than before.
        const std::size_t before = m_proxy.fragments().size();
        ASSERT_TRUE(NativeClientPasteSender::handOver(text));
        ASSERT_TRUE(jobsEnded());
        const std::vector<Fragment> sent = m_proxy.fragments();
        ASSERT_EQ(before + 1, sent.size());
        EXPECT_EQ(0, sent.back().number);
        EXPECT_EQ(0, sent.back().total);
        EXPECT_EQ(text, sent.back().data);
    }
}

TEST_F(PasteSender, ANewTextStopsTheOlderJobBeforeItsNextFragment) {
    // One fragment per second: the second hand-over comes while the first job waits.
    ASSERT_TRUE(NativeClientPasteSender::handOver(std::string(2500, 'o')));
    // The first job must have sent a fragment before the newer text arrives; otherwise it could be
    // replaced with nothing sent, and the count of 3 would not be reached.
    ASSERT_TRUE(m_proxy.waitCount(1));
    // The higher bandwidth gives 8 fragments per second, so the second job pauses only 125 ms.
    wek::g_maxPastePasteBandwith = 8000;
    ASSERT_TRUE(NativeClientPasteSender::handOver(std::string(1500, 'n')));
    // Three is one fragment of the old text plus two of the new one, 1000 and 500 bytes. The new
    // job numbers its fragments from 0 again.
    ASSERT_TRUE(m_proxy.waitCount(3));
    ASSERT_TRUE(jobsEnded());
    const std::vector<Fragment> sent = m_proxy.fragments();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(std::string(1000, 'o'), sent[0].data);
    EXPECT_EQ(0, sent[1].number);
    EXPECT_EQ(std::string(1000, 'n'), sent[1].data);
    EXPECT_EQ(1, sent[2].number);
    EXPECT_EQ(std::string(500, 'n'), sent[2].data);
}

TEST_F(PasteSender, AJobStopsForAnEndedProxyOrARefusedFragment) {
    struct Case {
        const char* name;
        bool refuse;
    } cases[] = {{"proxy unregistered while the job waits", false}, {"fragment refused", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingProxy proxy;
        if (c.refuse) proxy.refuse();
        // From here on the jobs send to this local proxy instead of the fixture's.
        NativeClientPasteSender::registerProxy(&proxy);
        // The log is emptied for each case, so the check for the "Done" line sees only this job.
        m_capture.channel().clear();
        ASSERT_TRUE(NativeClientPasteSender::handOver(std::string(2500, 'p')));
        ASSERT_TRUE(proxy.waitCount(1));
        if (!c.refuse) NativeClientPasteSender::unregisterProxy(&proxy);
        // The waiting job wakes and ends at once, not after its pause.
        ASSERT_TRUE(jobsEnded());
        EXPECT_EQ(1u, proxy.fragments().size());
        EXPECT_FALSE(m_capture.channel().contains("Done sending paste buffer"));
        // The proxy lives only for this round of the loop, so it must not stay registered. In the
        // first case this is a second call for the same proxy.
        NativeClientPasteSender::unregisterProxy(&proxy);
    }
}

TEST_F(PasteSender, NoJobSendsWithoutARegisteredProxy) {
    NativeClientPasteSender::unregisterProxy(&m_proxy);
    // A true result means the text was accepted, not that it was sent: the job ends without
    // reaching a proxy.
    ASSERT_TRUE(NativeClientPasteSender::handOver("text"));
    ASSERT_TRUE(jobsEnded());
    EXPECT_TRUE(m_proxy.fragments().empty());
}

}  // namespace
}  // namespace wektest
