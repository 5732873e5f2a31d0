// Clipboard synchronisation through a proxy connected to the test server: the server's clipboard
// joined from its fragments onto the local clipboard with the page's acknowledgement, the page's
// auto-sync switch and its request for the local clipboard, and local text pasted to the server.

#include <gtest/gtest.h>

#include "ClipboardFlags.h"
#include "ConnectedProxyFixture.h"

namespace wektest {
namespace {

using ProxyClipboard = ConnectedProxyFixture;

// Sends clipboard messages through a connected proxy in both directions and checks what arrives at
// the other end. Text from the server enters through dispatch as numbered fragments built here and
// shows up in m_clipboard, with an acknowledgement read from the page; page requests enter through
// dispatchFromPage, and they and sendClipboard show up as frames at the test server. Switches and
// limits are process-wide wek::g_ variables that the tests set directly, while a half-joined text
// belongs to one proxy. Pasting runs in a job of its own, so tests wait for frames or for the
// job's end before counting.
std::string copyFragment(int number, int total, const std::string& data) {
    return R"({"type":206,"SvrCpyNum":)" + std::to_string(number) + R"(,"SvrCpyTotal":)" +
           std::to_string(total) + R"(,"SvrCpyData":")" + data + R"("})";
}

// Drops whatever transfer is under way.
const char* const kCopyFailed = R"({"type":206,"SvrCpyNum":0,"SvrCpyTotal":0})";

// Compares the whole message, so other messages the page receives in the meantime are not counted.
int countAcks(const std::vector<std::string>& messages) {
    int n = 0;
    for (const std::string& m : messages)
        if (m == R"({"type":5001})") ++n;
    return n;
}

// A text is joined only from fragments 1 to the total, in order and with the same total
// throughout. Anything else returns false and sets nothing, and the acknowledgement comes once per
// joined text, not per fragment.
TEST_F(ProxyClipboard, CopyFragmentsJoinInOrderOnlyAndAreAcknowledgedOnce) {
    // The loop reads results by the index of the message, so both lists must have the same length.
    // clipboardSets holds only what the case itself adds, and line may be just a part of the
    // logged line.
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        std::vector<bool> results;
        std::vector<std::string> clipboardSets;
        int acks;
        const char* line;
    } cases[] = {
        {"three fragments",
         {copyFragment(1, 3, "ab"), copyFragment(2, 3, "cd"), copyFragment(3, 3, "ef")},
         {true, true, true},
         {"abcdef"},
         1,
         "Copy data fragment received: 3/3, size 2"},
        {"one fragment", {copyFragment(1, 1, "x")}, {true}, {"x"}, 1, "Sending copy ack to web client"},
        {"fragment 0 drops a half-joined text",
         {copyFragment(1, 3, "ab"), kCopyFailed, copyFragment(2, 3, "cd"), copyFragment(3, 3, "ef")},
         {true, false, false, false},
         {},
         0,
         "Copy data failed"},
        {"later fragments without the first",
         {copyFragment(2, 3, "cd"), copyFragment(3, 3, "ef")},
         {false, false},
         {},
         0,
         "Copy data fragment 2/3 does not continue the transfer, dropping it"},
        {"a gap",
         {copyFragment(1, 3, "ab"), copyFragment(3, 3, "ef")},
         {true, false},
         {},
         0,
         "fragment 3/3 does not"},
        {"another total",
         {copyFragment(1, 3, "ab"), copyFragment(2, 2, "cd")},
         {true, false},
         {},
         0,
         "2/2 does not"},
        {"a repeated last fragment",
         {copyFragment(1, 2, "a"), copyFragment(2, 2, "b"), copyFragment(2, 2, "c")},
         {true, true, false},
         {"ab"},
         1,
         "2/2 does not"},
        {"a new first fragment starts over",
         {copyFragment(1, 2, "a"), copyFragment(1, 2, "b"), copyFragment(2, 2, "c")},
         {true, true, true},
         {"bc"},
         1,
         "Copy data fragment received: 1/2, size 1"},
        {"number beyond the total", {copyFragment(1, 0, "a")}, {false}, {}, 0, "1/0 does not"},
        {"number missing",
         {R"({"type":206,"SvrCpyTotal":1,"SvrCpyData":"a"})"},
         {false},
         {},
         0,
         "WEK_SVR_COPY_FRAG_NUM is missing: SvrCpyNum"},
        {"total missing",
         {R"({"type":206,"SvrCpyNum":1,"SvrCpyData":"a"})"},
         {false},
         {},
         0,
         "WEK_SVR_COPY_FRAG_TOTAL is missing: SvrCpyTotal"},
        {"number unreadable",
         {R"({"type":206,"SvrCpyNum":"x","SvrCpyTotal":1,"SvrCpyData":"a"})"},
         {false},
         {},
         0,
         "Retrieved invalid value type 206"},
        {"data missing", {R"({"type":206,"SvrCpyNum":1,"SvrCpyTotal":1})"}, {false}, {}, 0, "Copy failed"},
    };
    // One connection serves the whole table, so each round has to separate its own lines,
    // clipboard texts and acknowledgements from those before.
    connect();
    ASSERT_TRUE(m_connected);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_capture.channel().clear();
        // The clipboard keeps the texts of earlier cases; the count taken here marks where this
        // case's own begin.
        const std::size_t setsBefore = m_clipboard.sets().size();
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(c.results[i], dispatch(c.messages[i])) << i;
        const std::vector<std::string> sets = m_clipboard.sets();
        EXPECT_EQ(c.clipboardSets,
                  std::vector<std::string>(sets.begin() + static_cast<long>(setsBefore), sets.end()));
        // Reading also takes the acknowledgements away from the page, so the next case starts its
        // count at 0.
        EXPECT_EQ(c.acks, countAcks(readPage(300)));
        EXPECT_TRUE(logged(c.line));
        // A case may leave a transfer open. Dropping it here keeps a case that begins with
        // fragment 2 from continuing the text of the one before.
        dispatch(kCopyFailed);
    }
}

// A disabled copy is refused before it touches the clipboard. With auto-sync on and active but
// without notifications the text is still set and the call succeeds; only the acknowledgement is
// left out.
TEST_F(ProxyClipboard, CopyIsIgnoredWhenDisabledAndUnacknowledgedUnderQuietAutoSync) {
    connect();
    ASSERT_TRUE(m_connected);
    wek::g_clipboardCopyEnabled = false;
    EXPECT_FALSE(dispatch(copyFragment(1, 1, "off")));
    EXPECT_TRUE(logged("Copy disabled, ignoring received buffer"));
    EXPECT_TRUE(m_clipboard.sets().empty());

    wek::g_clipboardCopyEnabled = true;
    wek::g_clipboardAutoSyncClient = true;
    wek::g_clipboardAutoSyncClientActive = true;
    EXPECT_TRUE(dispatch(copyFragment(1, 1, "quiet")));
    EXPECT_EQ(std::vector<std::string>{"quiet"}, m_clipboard.sets());
    EXPECT_TRUE(logged("Not sending copy ack to web client"));
    EXPECT_EQ(0, countAcks(readPage(300)));

    // Notifications wanted: acknowledged again.
    wek::g_clipboardAutoSyncNotifications = true;
    EXPECT_TRUE(dispatch(copyFragment(1, 1, "told")));
    EXPECT_EQ(1, countAcks(readPage(300)));
}

// The second proxy gets fragment 2 of 2, which would complete the first one's text if the joined
// part were kept for the process. It must be refused, and "left-over" must not reach the
// clipboard.
TEST_F(ProxyClipboard, EachProxyStartsWithoutAJoinedText) {
    connect();
    ASSERT_TRUE(m_connected);
    EXPECT_TRUE(dispatch(copyFragment(1, 2, "left-")));
    m_proxy.reset(new wek::NativeClientServerProxy("127.0.0.1"));
    EXPECT_FALSE(dispatch(copyFragment(2, 2, "over")));
    EXPECT_TRUE(m_clipboard.sets().empty());
}

// Two things are kept apart here: the monitor starts only when the switch goes from off to on,
// while each readable switch message is passed on to the server.
TEST_F(ProxyClipboard, AutoSyncSwitchStartsTheMonitorOnceAndReachesTheServerEachTime) {
    connect();
    ASSERT_TRUE(m_connected);
    const std::string on = R"({"type":5000,"NCAutoSync":1})";
    const std::string off = R"({"type":5000,"NCAutoSync":0})";
    EXPECT_TRUE(dispatchFromPage(on));
    EXPECT_TRUE(dispatchFromPage(on));
    EXPECT_NE(nullptr, wek::ClipboardMonitorBaseThread::m_instance.load());
    // The second message found the switch on, so there is one start line although two frames go
    // out.
    EXPECT_EQ(1u, linesWith("ClipboardMonitor: Starting").size());
    EXPECT_TRUE(wek::g_clipboardAutoSyncClientActive.load());
    ASSERT_TRUE(waitServerFrames("\"NCAutoSync\":1", 2));

    // Without the value nothing changes and nothing is passed on; the next message shows it.
    EXPECT_FALSE(dispatchFromPage(R"({"type":5000})"));
    EXPECT_TRUE(logged("Auto-sync message value missing, type 5000"));
    EXPECT_FALSE(dispatchFromPage(R"({"type":5000,"NCAutoSync":"x"})"));
    EXPECT_TRUE(logged("Retrieved invalid value for NCAutoSync (WEK_NATIVE_CLIENT_AUTOSYNC)"));
    EXPECT_NE(nullptr, wek::ClipboardMonitorBaseThread::m_instance.load());

    EXPECT_TRUE(dispatchFromPage(off));
    EXPECT_EQ(nullptr, wek::ClipboardMonitorBaseThread::m_instance.load());
    ASSERT_TRUE(waitServerFrames("\"NCAutoSync\":0", 1));
    // Two frames for on and one for off: the message without a value and the unreadable one added
    // none.
    EXPECT_EQ(3u, serverFrames("NCAutoSync").size());

    // A proxy that ends stops the monitor but leaves the page's switch on: a later 1 finds it on.
    EXPECT_TRUE(dispatchFromPage(on));
    // The new proxy is constructed before the old one is deleted, so the old one's end comes last
    // and leaves no monitor running.
    m_proxy.reset(new wek::NativeClientServerProxy("127.0.0.1"));
    EXPECT_EQ(nullptr, wek::ClipboardMonitorBaseThread::m_instance.load());
    // The switch is still on, so this message changes nothing and starts no monitor. Only off
    // followed by on makes a change again. The results are not checked, since this proxy was never
    // connected.
    dispatchFromPage(on);
    EXPECT_EQ(nullptr, wek::ClipboardMonitorBaseThread::m_instance.load());
    dispatchFromPage(off);
    dispatchFromPage(on);
    EXPECT_NE(nullptr, wek::ClipboardMonitorBaseThread::m_instance.load());
}

TEST_F(ProxyClipboard, PageRequestAndLocalChangesArePastedToTheServer) {
    connect();
    ASSERT_TRUE(m_connected);
    wek::g_maxPastePasteBandwith = 4000;
    // The request sends whatever the switches say.
    wek::g_clipboardPasteEnabled = false;
    m_clipboard.put("now");
    EXPECT_TRUE(dispatchFromPage(R"({"type":5002})"));
    ASSERT_TRUE(waitServerFrames(R"("SvrPstData":"now")", 1));
    // A text that fits one fragment goes out with number 0 and total 0: numbering towards the
    // server starts at 0, while the server's own fragments start at 1.
    EXPECT_EQ(std::vector<std::string>{R"({"SvrPstData":"now","SvrPstTotal":0,"SvrPstum":0,"type":105})"},
              serverFrames("\"type\":105"));

    // The 2500 characters leave as fragments of 1000, 1000 and 500. A different letter for each
    // makes a swapped or shifted fragment visible.
    const std::string text = std::string(1000, 'a') + std::string(1000, 'b') + std::string(500, 'c');
    EXPECT_TRUE(m_proxy->sendClipboard(text));
    // The frame of the page's request is still in the list, so three fragments make four frames.
    ASSERT_TRUE(waitServerFrames("\"type\":105", 4));
    const std::vector<std::string> frames = serverFrames("\"type\":105");
    // Has to stop the test on a mismatch, since the loop below reads entries 1 to 3 and skips
    // entry 0, the earlier request.
    ASSERT_EQ(4u, frames.size());
    const long long numbers[] = {0, 1, 2};
    const long long totals[] = {1, 2, 2};
    const std::string data[] = {std::string(1000, 'a'), std::string(1000, 'b'), std::string(500, 'c')};
    for (int i = 0; i < 3; ++i) {
        wek::WekMessage message(frames[static_cast<std::size_t>(i) + 1]);
        EXPECT_EQ(numbers[i], message.getTickValue("SvrPstum"));
        EXPECT_EQ(totals[i], message.getTickValue("SvrPstTotal"));
        EXPECT_EQ(data[i], message.getStringValue("SvrPstData"));
    }
}

TEST_F(ProxyClipboard, AProxyDeletedWhileItsPasteJobWaitsGetsNothingMore) {
    connect();
    ASSERT_TRUE(m_connected);
    // One fragment per second: the proxy goes while the job waits for its second.
    EXPECT_TRUE(m_proxy->sendClipboard(std::string(2500, 'd')));
    ASSERT_TRUE(waitServerFrames("\"type\":105", 1));
    m_proxy.reset();
    // Only when the job has ended can no further frame come from it; counting earlier would prove
    // nothing.
    ASSERT_TRUE(eventually(kWaitMs, [] { return wek::NativeClientPasteSender::unfinishedJobs() == 0; }));
    EXPECT_EQ(1u, serverFrames("\"type\":105").size());
}

TEST_F(ProxyClipboard, NoClipboardTextInAnyLogLine) {
    connect();
    ASSERT_TRUE(m_connected);
    wek::g_maxPastePasteBandwith = 100000;
    const std::string copied = "copied-Secret-7f3a";
    const std::string pasted = "pasted-Secret-91c2";
    // Takes the text through the paths that log: a joined copy, then a missing number, an
    // unreadable number and a number beyond the total, each of which is refused with a line of its
    // own.
    dispatch(copyFragment(1, 2, copied));
    dispatch(copyFragment(2, 2, copied));
    dispatch(R"({"type":206,"SvrCpyTotal":1,"SvrCpyData":")" + copied + R"("})");
    dispatch(R"({"type":206,"SvrCpyNum":"x","SvrCpyTotal":1,"SvrCpyData":")" + copied + R"("})");
    dispatch(R"({"type":206,"SvrCpyNum":3,"SvrCpyTotal":2,"SvrCpyData":")" + copied + R"("})");
    m_clipboard.put(pasted);
    dispatchFromPage(R"({"type":5002})");
    // A newer text would stop that job before its fragment went out.
    ASSERT_TRUE(waitServerFrames(pasted, 1));
    // The marker stands behind 2500 other characters, so its second arrival shows that the end of
    // the long text has gone out too.
    EXPECT_TRUE(m_proxy->sendClipboard(std::string(2500, 'z') + pasted));
    ASSERT_TRUE(waitServerFrames(pasted, 2));
    ASSERT_TRUE(eventually(kWaitMs, [] { return wek::NativeClientPasteSender::unfinishedJobs() == 0; }));
    // Ends the proxy before the lines are read, so that what it logs while closing is examined as
    // well.
    m_proxy.reset();
    // An empty log would pass the search below without proving anything; this check and the next
    // show that fragments were in fact logged.
    EXPECT_FALSE(m_capture.channel().lines().empty());
    EXPECT_TRUE(logged("Copy data fragment received: 1/2"));
    for (const CapturingChannel::Line& line : m_capture.channel().lines()) {
        // The word is part of both the copied and the pasted text; the run of z below catches a
        // line quoting only the padding.
        EXPECT_EQ(std::string::npos, line.text.find("Secret")) << line.text;
        EXPECT_EQ(std::string::npos, line.text.find("zzzz")) << line.text;
    }
}

}  // namespace
}  // namespace wektest
