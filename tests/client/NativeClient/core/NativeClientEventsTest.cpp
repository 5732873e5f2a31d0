// Tests of the native client's events: names, carried data and what they release.

#include <gtest/gtest.h>

#include <string>

#include "DecodedFrameAllocator.h"
#include "NativeClientBaseEvent.h"
#include "NativeClientDataFrameEvent.h"
#include "NativeClientDecodedVideoFrameEvent.h"
#include "NativeClientDecoderOutOfSyncEvent.h"
#include "NativeClientErrorEvent.h"
#include "NativeClientJSONDataFrameEvent.h"
#include "NativeClientScreenClosedEvent.h"
#include "NativeClientScreenSessionFinishedEvent.h"
#include "NativeClientServerMessageEvent.h"
#include "NativeClientServerSessionFinishedEvent.h"
#include "NativeClientSocketFailEvent.h"
#include "NativeClientVideoFrameEvent.h"
#include "NativeClientWebSocketEvent.h"
#include "WekEventThread.h"
#include "WekMessage.h"

using namespace wek;

namespace {

// An event with a code no concrete class uses.
class UnknownEvent : public NativeClientBaseEvent {
public:
    explicit UnknownEvent(int type) : NativeClientBaseEvent(type) {}

protected:
    // The destructor is protected, so a test can neither delete one directly nor put one on the
    // stack; release() ends it.
    ~UnknownEvent() override = default;
};

// Checks what a new event says about itself. Two classes share code 3 and the name CtrlFrame, so a
// code does not identify a class. A code without a name, such as 11 or -1, still gives a text
// ending in the number; the quotes and the equals sign belong to that text.
TEST(NativeClientEvents, EveryKindReportsItsCodeAndName) {
    // Never dereferenced by the event.
    WekWebSocket* const socket = reinterpret_cast<WekWebSocket*>(0x1000);
    const struct {
        NativeClientBaseEvent* event;
        int type;
        const char* name;
    } cases[] = {
        {new NativeClientVideoFrameEvent(new char[16], 16), 0, "VideoFrame"},
        {new NativeClientDecodedVideoFrameEvent(nullptr), 1, "DecodedVideoFrameEvent"},
        {new NativeClientDecoderOutOfSyncEvent(2), 2, "DecoderOutOfSyncEvent"},
        {new NativeClientJSONDataFrameEvent(WekMessage(100u), "Received"), 3, "CtrlFrame"},
        {new NativeClientDataFrameEvent("{}", "d", true), 3, "CtrlFrame"},
        {new NativeClientErrorEvent("e", true, -1), 4, "ErrorDetected"},
        {new NativeClientSocketFailEvent("f", true, -1), 5, "SocketFailed"},
        {new NativeClientWebSocketEvent(socket, "client"), 6, "WebSocketConnected"},
        {new NativeClientServerMessageEvent("m", 1, false), 7, "ServerDisconnectMsg"},
        {new NativeClientScreenSessionFinishedEvent("", -1), 8, "ScreenSessionFinished"},
        {new NativeClientServerSessionFinishedEvent("NativeClientExit", ""), 9, "ServerSessionFinished"},
        {new NativeClientScreenClosedEvent(0), 10, "ScreenClosedEvent"},
        {new UnknownEvent(11), 11, "\"MISSING EVENT NAME, code \" = 11"},
        {new UnknownEvent(-1), -1, "\"MISSING EVENT NAME, code \" = -1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.event->getType(), c.type) << c.name;
        EXPECT_EQ(c.event->toString(), c.name);
        // A new event starts with one reference, held here by the table. The release() at the end
        // of the loop body drops it, so nothing may read the event after that call.
        EXPECT_EQ(c.event->referenceCount(), 1) << c.name;
        EXPECT_FALSE(c.event->m_queuedBeforeWait) << c.name;
        EXPECT_EQ(c.event->m_remaining, 0u) << c.name;
        c.event->release();
    }
}

// Each block reads back what it passed to the constructor, with differing strings so that a swap
// would show. The event is released after its last check, since that drops the only reference.
TEST(NativeClientEvents, CarryTheirFields) {
    auto* error = new NativeClientErrorEvent("Decoder init failed", false, 3);
    EXPECT_EQ(error->getText(), "Decoder init failed");
    EXPECT_FALSE(error->getFlag());
    EXPECT_EQ(error->getScreenIdx(), 3);
    error->release();

    auto* fail = new NativeClientSocketFailEvent("Failed to send \"x\"", true, -1);
    EXPECT_EQ(fail->getText(), "Failed to send \"x\"");
    EXPECT_TRUE(fail->getFlag());
    EXPECT_EQ(fail->getScreenIdx(), -1);
    EXPECT_TRUE(fail->getSocketFailed());
    fail->release();

    // The server's message: error part with flag set and screen -1, then its own screen id.
    auto* server = new NativeClientServerMessageEvent("Server going down", 2, true);
    EXPECT_EQ(server->getText(), "Server going down");
    EXPECT_TRUE(server->getFlag());
    EXPECT_EQ(server->getScreenIdx(), -1);
    EXPECT_EQ(server->getScreenId(), 2);
    EXPECT_TRUE(server->getVideoPaused());
    server->release();

    auto* data = new NativeClientDataFrameEvent("{\"type\":30}", "Resync", false);
    EXPECT_EQ(data->getMessageText(), "{\"type\":30}");
    EXPECT_EQ(data->getDescription(), "Resync");
    EXPECT_FALSE(data->getLogFlag());
    data->release();

    auto* finished = new NativeClientScreenSessionFinishedEvent("VideoReceiver failed", 1);
    EXPECT_EQ(finished->getReason(), "VideoReceiver failed");
    EXPECT_EQ(finished->getScreenIdx(), 1);
    finished->release();

    auto* serverFinished = new NativeClientServerSessionFinishedEvent("Server error", "Session 0");
    EXPECT_EQ(serverFinished->getReason(), "Server error");
    EXPECT_EQ(serverFinished->getProxyName(), "Session 0");
    serverFinished->release();

    auto* outOfSync = new NativeClientDecoderOutOfSyncEvent(4);
    EXPECT_EQ(outOfSync->getScreenIdx(), 4);
    outOfSync->release();

    auto* closed = new NativeClientScreenClosedEvent(5);
    EXPECT_EQ(closed->getScreenIdx(), 5);
    closed->release();

    // The socket is handed on, not owned: the event never touches it.
    WekWebSocket* const socket = reinterpret_cast<WekWebSocket*>(0x2000);
    auto* connected = new NativeClientWebSocketEvent(socket, "abc");
    EXPECT_EQ(connected->getSocket(), socket);
    EXPECT_EQ(connected->getClientId(), "abc");
    connected->release();
}

// Copying a WekMessage copies a handle, not the content: the event, the copy read from it and the
// local message all refer to one object. A change through one is visible through the others, and
// the object lives as long as a handle remains.
TEST(NativeClientEvents, ReceivedMessageSharesItsObject) {
    WekMessage message(std::string("{\"type\":122,\"session\":0}"));
    auto* event = new NativeClientJSONDataFrameEvent(message, "Session message");
    EXPECT_EQ(event->getDescription(), "Session message");
    EXPECT_TRUE(event->getMessage().isValid());

    WekMessage copy = event->getMessage();
    copy.addField("k", 1LL);
    EXPECT_TRUE(message.has("k"));
    event->release();
    // The message outlives the event's share.
    EXPECT_EQ(message.getIntValue("session"), 0);

    // A lone bracket is not complete JSON, so the message is invalid. The event carries it all the
    // same, so whoever handles the event has to ask isValid() first.
    auto* invalid = new NativeClientJSONDataFrameEvent(WekMessage(std::string("[")), "Received");
    EXPECT_FALSE(invalid->getMessage().isValid());
    invalid->release();
}

TEST(NativeClientEvents, VideoFrameEventOwnsItsBuffer) {
    // Released unhandled: the buffer goes with it (the leak check would report it otherwise).
    auto* dropped = new NativeClientVideoFrameEvent(new char[NativeClientVideoFrameEvent::kBufferSize], 1200);
    EXPECT_EQ(dropped->getLength(), 1200);
    dropped->release();

    // Taken by the consumer: the event no longer owns it.
    char* buffer = new char[64];
    auto* handled = new NativeClientVideoFrameEvent(buffer, 64);
    // getData() only looks and leaves the buffer with the event. takeData() returns the same
    // pointer and sets the event's own to null, which is why the release() below leaves the buffer
    // alone and the test must delete it.
    EXPECT_EQ(handled->getData(), buffer);
    EXPECT_EQ(handled->takeData(), buffer);
    EXPECT_EQ(handled->getData(), nullptr);
    handled->release();
    delete[] buffer;
}

TEST(NativeClientEvents, DecodedFrameEventGivesAnUntakenFrameBack) {
    // The free list is shared by the whole process. It is emptied first so that the counts below
    // are exact, and again at the end so that no frame stays for a later test.
    DecodedFrameAllocator::releaseFreeFrames();
    VideoFrame* frame = s_decodedFrameAllocator.allocFrame(YUV420p, 16, 16);
    auto* dropped = new NativeClientDecodedVideoFrameEvent(frame);
    EXPECT_EQ(dropped->getFrame(), frame);
    dropped->release();
    EXPECT_EQ(DecodedFrameAllocator::freeFrameCount(), 1u);

    // Same format and size as before, so the parked frame is used again and the list falls from 1
    // to 0. After takeFrame() the event has nothing to give back, so the count is still 0 once it
    // is released.
    VideoFrame* again = s_decodedFrameAllocator.allocFrame(YUV420p, 16, 16);
    auto* handled = new NativeClientDecodedVideoFrameEvent(again);
    VideoFrame* taken = handled->takeFrame();
    handled->release();
    EXPECT_EQ(DecodedFrameAllocator::freeFrameCount(), 0u);
    // The taker has to return the frame itself; deleteVideoFrame() parks it in the free list,
    // which brings the count back to 1.
    VideoFrame::deleteVideoFrame(taken);
    EXPECT_EQ(DecodedFrameAllocator::freeFrameCount(), 1u);
    DecodedFrameAllocator::releaseFreeFrames();
}

// An event thread that is never started: its queue only fills.
class IdleQueue : public WekEventThread {
public:
    IdleQueue() : WekEventThread(false) {}
    void work() override {}
};

// The queue takes ownership in addEvent() whether or not it accepts the event, so the caller must
// not release or reuse one after a false return. The first block covers refusal by a full queue,
// the second the events left when the queue is destroyed.
TEST(NativeClientEvents, FullQueueReleasesRefusedEventsAndTeardownTheRest) {
    DecodedFrameAllocator::releaseFreeFrames();
    {
        IdleQueue queue;
        for (int i = 0; i < WekEventThread::kMaxEvents; ++i)
            ASSERT_TRUE(queue.addEvent(new NativeClientScreenClosedEvent(i)));
        // Refused and deleted at once: the buffer and the frame go with them (leak check).
        EXPECT_FALSE(queue.addEvent(new NativeClientVideoFrameEvent(new char[1024], 1024)));
        EXPECT_FALSE(queue.addEvent(
            new NativeClientDecodedVideoFrameEvent(s_decodedFrameAllocator.allocFrame(YUV420p, 16, 16))));
        // The list was empty at the start, so this 1 is the frame of the event just refused, given
        // back while the queue still exists.
        EXPECT_EQ(DecodedFrameAllocator::freeFrameCount(), 1u);
        EXPECT_EQ(queue.queueLength(), static_cast<std::size_t>(WekEventThread::kMaxEvents));
    }
    // Clears the frame left by the first block, so that the count after the second block comes
    // from the teardown alone.
    DecodedFrameAllocator::releaseFreeFrames();
    {
        // Still queued when the queue is torn down: released with it.
        IdleQueue queue;
        ASSERT_TRUE(queue.addEvent(new NativeClientVideoFrameEvent(new char[1024], 1024)));
        ASSERT_TRUE(queue.addEvent(
            new NativeClientDecodedVideoFrameEvent(s_decodedFrameAllocator.allocFrame(YUV420p, 16, 16))));
    }
    // Checked after the inner scope has ended, because the queue's destructor is what releases the
    // two events.
    EXPECT_EQ(DecodedFrameAllocator::freeFrameCount(), 1u);
    DecodedFrameAllocator::releaseFreeFrames();
}

}  // namespace
