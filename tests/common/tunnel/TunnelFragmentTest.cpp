// A tunnel's peer whose packets an intermediary split into fragments (RFC 6455 lets any of them
// do so), plain and TLS: each packet reaches its own connection whole, whatever its fragments
// look like and whatever control frames come between them; fragments that break the rules of a
// message, or a packet longer than the largest, end the tunnel.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CapturingChannel.h"
#include "ThreadTestSupport.h"
#include "TunnelTestSupport.h"
#include "TunnelWithTestPeer.h"

using namespace wektest;
using Poco::Net::WebSocket;
using wek::TUNNEL_DATA;
using wek::TUNNEL_OPEN;

namespace {

constexpr int kBinary = WebSocket::FRAME_OP_BINARY;
constexpr int kCont = WebSocket::FRAME_OP_CONT;
constexpr int kFin = WebSocket::FRAME_FLAG_FIN;

// Bytes that depend on their position and the packet's number (a shift or a loss shows).
std::string bytesOf(int number, std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 151 + i / 241 + number * 13) & 0xFF);
    return data;
}

// Sends one frame from the server side exactly as given (first header byte `flags`).
void sendFrame(TunnelWithTestPeer& t, int flags, const std::string& payload) {
    t.server().sendFrame(payload.data(), static_cast<int>(payload.size()),
                         flags | WebSocket::FRAME_OP_SETRAW);
}

// Sends `packet` as fragments of the given sizes (the rest in the last), with a control frame
// (`control` flags, 0 for none) after the first.
void sendFragmented(TunnelWithTestPeer& t, const std::string& packet, const std::vector<std::size_t>& sizes,
                    int control) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const bool last = i + 1 == sizes.size();
        const std::size_t size = last ? packet.size() - at : sizes[i];
        sendFrame(t, (i == 0 ? kBinary : kCont) | (last ? kFin : 0), packet.substr(at, size));
        at += size;
        if (i == 0 && control != 0) sendFrame(t, control, "between");
    }
}

class TunnelFragmentTest : public testing::TestWithParam<bool> {
protected:
    ScopedCaptureLogger m_capture{"debug"};
    LocalServer m_echo{LocalServer::echo()};
};

// Packets split as intermediaries may split them reach connection 1 whole and in order; nothing
// of them reaches connection 2, not even a fragment that begins like a packet of its own.
TEST_P(TunnelFragmentTest, SplitPacketReachesItsOwnConnectionWhole) {
    constexpr int kPing = kFin | WebSocket::FRAME_OP_PING;
    constexpr int kPong = kFin | WebSocket::FRAME_OP_PONG;
    const std::size_t kHeader = wek::kTunnelHeaderSize;
    const std::string forTwo = RawPeer::header(TUNNEL_DATA, 2) + "bytes that are not for connection two";
    const struct {
        const char* name;
        std::string payload;
        std::vector<std::size_t> sizes;  // fragment sizes of the packet (header included)
        int control;
    } cases[] = {
        {"64 KiB in two fragments, a PING between", bytesOf(1, 65536), {kHeader + 32768, 0}, kPing},
        {"the second fragment begins like a packet for connection 2",
         std::string(26, 'a') + forTwo,
         {kHeader + 26, 0},
         0},
        {"ten fragments, one of them empty, a PONG between",
         bytesOf(2, 100000),
         {1, 7, 5000, 0, 30000, 1, 8, 20000, 3, 0},
         kPong},
        {"the largest packet in three fragments",
         bytesOf(3, wek::kTunnelMaxPayload),
         {kHeader + 400000, 400000, 0},
         kPing},
    };
    TunnelWithTestPeer t(GetParam(), m_echo.port());
    t.sendPacket(TUNNEL_OPEN, 1);
    t.sendPacket(TUNNEL_OPEN, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sendFragmented(t, RawPeer::header(TUNNEL_DATA, 1) + c.payload, c.sizes, c.control);
        try {
            const std::string back = t.receiveData(1, c.payload.size());
            EXPECT_TRUE(back == c.payload) << back.size() << " bytes came back";
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the packet did not come back whole: " << e.what();
            return;
        }
    }
    // Connection 2 got nothing before its own first packet.
    t.sendPacket(TUNNEL_DATA, 2, "mine");
    EXPECT_EQ(t.receiveData(2, 4), "mine");
    EXPECT_FALSE(t.collapsed());
}

// Fragments that do not make a message, and a message longer than the largest packet, are
// protocol errors: the tunnel ends.
TEST_P(TunnelFragmentTest, FragmentsThatBreakTheRulesEndTheTunnel) {
    const std::string open = RawPeer::header(TUNNEL_DATA, 1);
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> frames;
    } cases[] = {
        {"one byte longer than the largest packet",
         {{kBinary, open + bytesOf(4, wek::kTunnelMaxPayload)}, {kCont | kFin, "x"}}},
        {"a continuation with no packet begun", {{kCont | kFin, open + "lost"}}},
        {"a new packet while one is open", {{kBinary, open + "first"}, {kBinary | kFin, open + "second"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_capture.channel().clear();
        TunnelWithTestPeer t(GetParam(), m_echo.port());
        t.sendPacket(TUNNEL_OPEN, 1);
        try {
            for (const auto& frame : c.frames) sendFrame(t, frame.first, frame.second);
        } catch (const Poco::Exception&) {
            // The tunnel may have ended already.
        }
        EXPECT_TRUE(eventually(kAnswerMs, [&] { return t.workReturned(); }));
        EXPECT_TRUE(m_capture.channel().contains("t1: Error reading remote data: '"));
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TunnelFragmentTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });

}  // namespace
