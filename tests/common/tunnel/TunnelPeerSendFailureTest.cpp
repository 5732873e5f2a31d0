// A frame of the tunnel's that fails after it was queued (in a later write, or because the peer
// takes nothing for its stall limit) ends the tunnel with an error-level line, not only a debug
// one: the user's log shows why the tunnel ended.

#include <gtest/gtest.h>

#include <string>

#include "CapturingChannel.h"
#include "ThreadTestSupport.h"
#include "TunnelTestSupport.h"
#include "TunnelWithTestPeer.h"

using namespace wektest;
using wek::TUNNEL_DATA;
using wek::TUNNEL_OPEN;

namespace {

bool loggedAtErrorLevel(const CapturingChannel& channel, const std::string& text) {
    for (const CapturingChannel::Line& line : channel.lines())
        if (line.priority == Poco::Message::PRIO_ERROR && line.text.find(text) != std::string::npos)
            return true;
    return false;
}

class TunnelPeerSendFailureTest : public testing::TestWithParam<bool> {};

TEST_P(TunnelPeerSendFailureTest, AFrameThatFailsAfterItWasQueuedIsLoggedAsAnError) {
    wek::TunnelTimeLimits shortStall;
    shortStall.peerStallMs = 200;
    shortStall.peerSendStallMs = 200;
    const struct {
        const char* name;
        bool cutSends;  // the tunnel's writes fail: the PONG of a PING fails in the flush
    } cases[] = {
        {"a PONG whose write fails", true},
        {"frames the peer takes none of for its stall limit", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedCaptureLogger capture("debug");
        ModeService service;
        TunnelWithTestPeer t(GetParam(), service.port(), shortStall);
        if (c.cutSends) {
            t.sendPacket(TUNNEL_OPEN, 1);
            t.sendPacket(TUNNEL_DATA, 1, "e");
            t.cutTunnelSends();
            t.ping("answer me");
        } else {
            // A local end that sends without end, and a peer that reads nothing.
            t.sendPacket(TUNNEL_OPEN, 1);
            t.sendPacket(TUNNEL_DATA, 1, "f");
        }
        EXPECT_TRUE(eventually(kAnswerMs, [&] { return t.workReturned(); }));
        EXPECT_TRUE(loggedAtErrorLevel(capture.channel(), "t1: Can't send packet to peer, exiting ..."));
        EXPECT_TRUE(
            capture.channel().contains("t1: Error sending data, peer connection closed, exiting ..."));
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TunnelPeerSendFailureTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });

}  // namespace
