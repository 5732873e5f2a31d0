// Real TCP traffic through a whole tunnel, plain and over TLS: test client, remote port, tunnel,
// local service on 127.0.0.1, and back.

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CapturingChannel.h"
#include "ThreadTestSupport.h"
#include "TunnelPair.h"
#include "TunnelTestSupport.h"

using namespace wektest;

namespace {

class TunnelTrafficTest : public testing::TestWithParam<bool> {
protected:
    ScopedCaptureLogger m_capture{"debug"};
    LocalServer m_echo{LocalServer::echo()};
};

TEST_P(TunnelTrafficTest, EchoOfOneByteAndOfOneMebibyteComesBackWhole) {
    TunnelPair pair(GetParam(), m_echo.port());
    struct Case {
        const char* name;
        std::uint64_t size;
    };
    const Case cases[] = {{"1 byte", 1}, {"1 MiB", 1u << 20}};
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        Poco::Net::StreamSocket client = connectLocal(pair.remotePort());
        PatternStream sent(seed);
        PatternStream expected(seed++);
        std::thread writer([&] { sent.sendTo(client, c.size); });
        EXPECT_TRUE(expected.receiveFrom(client, c.size)) << c.name;
        writer.join();
        client.close();
    }
}

TEST_P(TunnelTrafficTest, HundredConnectionsAtOnceKeepTheirOwnStreams) {
    TunnelPair pair(GetParam(), m_echo.port());
    constexpr int kConnections = 100;
    constexpr std::uint64_t kBytes = 64 * 1024 + 3;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kConnections; ++i) {
        threads.emplace_back([&, i] {
            try {
                Poco::Net::StreamSocket client = connectLocal(pair.remotePort());
                PatternStream sent(1000 + i);
                PatternStream expected(1000 + i);
                std::thread writer([&] { sent.sendTo(client, kBytes, 4000 + i); });
                const bool ok = expected.receiveFrom(client, kBytes);
                writer.join();
                if (ok) good.fetch_add(1);
            } catch (...) {
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), kConnections);
}

TEST_P(TunnelTrafficTest, CountersAtDeletionMatchTheTraffic) {
    TunnelPair pair(GetParam(), m_echo.port());
    Poco::Net::StreamSocket client = connectLocal(pair.remotePort());
    const std::string request(300000, 'r');
    std::thread writer([&] { sendAll(client, request); });
    EXPECT_EQ(receiveExactly(client, request.size()), request);
    writer.join();
    pair.deleteNearEnd();
    // Both directions carried every byte once; the line names the connection's id.
    const std::regex received("t1-con-[0-9]+: Packet/Bytes received [0-9]+/300000");
    const std::regex sent("t1-con-[0-9]+: Packet/Bytes sent [0-9]+/300000");
    int matches = 0;
    for (const auto& line : m_capture.channel().lines())
        matches += std::regex_search(line.text, received) + std::regex_search(line.text, sent);
    EXPECT_EQ(matches, 2);
}

TEST_P(TunnelTrafficTest, ShortRequestsAndRepliesDoNotWaitForTheNextByteOnTheSocket) {
    TunnelPair pair(GetParam(), m_echo.port());
    Poco::Net::StreamSocket client = connectLocal(pair.remotePort());
    std::atomic<long> progress{0};
    runWhileProgressing(kAnswerMs, progress, [&] {
        for (int i = 0; i < 200; ++i) {
            const std::string request = "req" + std::to_string(i);
            sendAll(client, request);
            ASSERT_EQ(receiveExactly(client, request.size()), request);
            progress.fetch_add(1);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TunnelTrafficTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });

}  // namespace
