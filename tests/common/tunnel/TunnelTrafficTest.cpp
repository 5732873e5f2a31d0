// Real TCP traffic through a whole tunnel, plain and over TLS: test client, remote port, tunnel,
// local service on 127.0.0.1, and back.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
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

// The far end's listener has a backlog of 12 and takes one connection per pass: connects beyond
// what it holds are answered by the kernel with SYN cookies, and a cookie that fails resets a
// connection before it reaches the tunnel. So the connections are made in groups the backlog
// holds, each group once the service has every connection before it; then all streams run at once.
TEST_P(TunnelTrafficTest, HundredConnectionsAtOnceKeepTheirOwnStreams) {
    TunnelPair pair(GetParam(), m_echo.port());
    constexpr int kConnections = 100;
    constexpr int kGroup = 10;
    constexpr std::uint64_t kBytes = 64 * 1024 + 3;
    std::vector<Poco::Net::StreamSocket> clients;
    for (int i = 0; i < kConnections; ++i) {
        // A hundred streams at once take long in a slow build: the time-out is a bound for "no
        // byte comes at all", stretched like every other.
        clients.push_back(connectLocal(pair.remotePort(), kAnswerMs * waitScale()));
        if ((i + 1) % kGroup == 0)
            ASSERT_TRUE(eventually(kAnswerMs, [&] { return m_echo.accepted() == i + 1; })) << i + 1;
    }
    std::mutex mutex;
    std::vector<std::string> failures;
    const auto fail = [&](int i, const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back("connection " + std::to_string(i) + ": " + what);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kConnections; ++i) {
        threads.emplace_back([&, i] {
            Poco::Net::StreamSocket& client = clients[static_cast<std::size_t>(i)];
            PatternStream sent(1000 + i);
            PatternStream expected(1000 + i);
            // An exception that left the writer would end the whole test program.
            std::thread writer([&] {
                try {
                    sent.sendTo(client, kBytes, 4000 + i);
                } catch (const Poco::Exception& e) {
                    fail(i, "write: " + e.displayText());
                } catch (const std::exception& e) {
                    fail(i, std::string("write: ") + e.what());
                }
            });
            try {
                if (!expected.receiveFrom(client, kBytes)) fail(i, "echo differs or ended early");
            } catch (const Poco::Exception& e) {
                fail(i, "read: " + e.displayText());
            }
            writer.join();
        });
    }
    for (auto& t : threads) t.join();
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    EXPECT_TRUE(failures.empty());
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
