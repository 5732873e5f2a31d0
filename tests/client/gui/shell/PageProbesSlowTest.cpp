// Page downloads against a peer that never answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PageProbeFixture.h"
#include "PageProbes.h"
#include "ProbeTestServer.h"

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

}  // namespace
