// Page downloads against a peer that never answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PageProbeFixture.h"
#include "PageProbes.h"
#include "Poco/Net/ServerSocket.h"
#include "ProbeTestServer.h"
#include "ThreadTestSupport.h"

namespace {

class PageProbesSlowTest : public wektest::PageProbeFixture {};

TEST_F(PageProbesSlowTest, StalledPeerTimesOut) {
    wektest::ProbeTestServer server;
    wektest::ProbeReply stall;
    stall.stall = true;
    server.route("/stall", stall);
    std::string content = "kept";
    EXPECT_FALSE(urlDownload(server.url("/stall"), content));
    EXPECT_EQ(content, "kept");
    EXPECT_EQ(linesWith("Error connecting to 'https://127.0.0.1:" + std::to_string(server.port()) +
                        "/stall': Timeout")
                  .size(),
              1u);
}

TEST_F(PageProbesSlowTest, TlsPeerThatNeverAnswersTheHelloEndsAtTheStepTimeout) {
    // Accepted by the kernel's backlog; the client's hello is never read or answered.
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
    const std::string url = "https://127.0.0.1:" + std::to_string(silent.address().port()) + "/";
    std::string content = "kept";
    bool downloaded = true;
    // The library's own hand-shake retries each read: three 12 s steps and more.
    const long long took = wektest::runWithin(180000, [&] { downloaded = urlDownload(url, content); });
    EXPECT_FALSE(downloaded);
    EXPECT_EQ(content, "kept");
    EXPECT_LT(took, 24000LL * wektest::waitScale());
    EXPECT_EQ(
        linesWith("Error connecting to '" + url + "': Timeout: TLS hand-shake not completed in time").size(),
        1u);
}

}  // namespace
