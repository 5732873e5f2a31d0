// Server connection: a ticket answer that never comes in time.

#include <chrono>

#include "Poco/Net/ServerSocket.h"
#include "ServerConnectionFixture.h"
#include "SessionValues.h"
#include "ThreadTestSupport.h"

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
    // The line says what ended the request.
    EXPECT_EQ(linesWith("Error retrieving authToken from server: \"Timeout\"").size(), 1u);
    EXPECT_TRUE(m_server->events().of("upgrade").empty());
}

TEST_F(ServerConnectionSlowTest, TlsPeerThatNeverAnswersTheHelloEndsAtTheStepTimeout) {
    // Accepted by the kernel's backlog; the client's hello is never read or answered.
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
    wek::SessionValues::setServer(true, silent.address().port());
    wek::NativeClientServerConnection connection("127.0.0.1");
    wek::WekWebSocket* socket = reinterpret_cast<wek::WekWebSocket*>(1);
    // The library's own hand-shake retries each read: three step time-outs and more.
    const long long took = wektest::runWithin(180000, [&] { socket = connection.connectCtrlSocket("abc"); });
    EXPECT_EQ(socket, nullptr);
    EXPECT_LT(took,
              2LL * wek::NativeClientServerConnection::kTicketTimeoutSeconds * 1000 * wektest::waitScale());
    EXPECT_EQ(
        linesWith("Error retrieving authToken from server: \"TLS hand-shake not completed in time\"").size(),
        1u);
}

}  // namespace
