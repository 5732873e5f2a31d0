// Server connection: a ticket answer that never comes in time.

#include <chrono>

#include "ServerConnectionFixture.h"

namespace {

class ServerConnectionSlowTest : public wektest::ServerConnectionFixture {};

TEST_F(ServerConnectionSlowTest, StalledTicketAnswerEndsAtTheTicketTimeout) {
    wektest::TestServerOptions options;
    options.failures.push_back("ticket-stall");
    startServer(options);
    wek::NativeClientServerConnection connection("127.0.0.1");
    const auto start = std::chrono::steady_clock::now();
    // The server answers after 25 s: a null result means the client gave up before.
    EXPECT_EQ(connection.connectCtrlSocket("abc"), nullptr);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Not a speed check: the client must wait out its own 20 s, not give up on a shorter limit.
    EXPECT_GE(waited, std::chrono::seconds(wek::NativeClientServerConnection::kTicketTimeoutSeconds - 1));
    EXPECT_EQ(linesWith("Error retrieving authToken from server: ").size(), 1u);
    EXPECT_TRUE(m_server->events().of("upgrade").empty());
}

}  // namespace
