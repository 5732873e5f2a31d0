// The client's minimum TLS protocol: every client context made by makeClientContext (and the
// port probe, which makes its context through it once the TLS set-up has run) refuses a server
// that speaks nothing newer than TLS 1.1, even where the system's own policy would allow it.

#include "../config/ConfigTestSupport.h"
#include "OldTlsServer.h"
#include "Poco/Net/SecureStreamSocket.h"
#include "ThreadTestSupport.h"
#include "WekClientContext.h"
#include "WekPortProbe.h"
#include "WekSSLSupport.h"

namespace {

const char* const kLoopback = "127.0.0.1";

using wektest::OldTlsServer;

class ClientContextTest : public wektest::ConfigTest {
protected:
    void TearDown() override {
        wek::setPortProbeContextMaker(nullptr);
        wektest::ConfigTest::TearDown();
    }
    void setFloor(const char* key, const char* value) { m_layered->setString(key, value); }

    // Whether a client context made with `params` completes a handshake with the server.
    static bool handshakes(const Poco::Net::Context::Params& params, std::uint16_t port) {
        try {
            Poco::Net::SecureStreamSocket socket(Poco::Net::SocketAddress(kLoopback, port),
                                                 wek::makeClientContext(params));
            socket.setReceiveTimeout(Poco::Timespan(5, 0));
            return socket.completeHandshake() == 1;
        } catch (const Poco::Exception&) {
            return false;
        }
    }

    wektest::LoosenedTlsPolicy m_policy;
};

Poco::Net::Context::Params verifyingNothing() {
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_NONE;
    return params;
}

TEST_F(ClientContextTest, FloorFollowsTheSettings) {
    struct Case {
        const char* v1_3;
        const char* v1_2;
        const char* v1_1;
        const char* v1_0;
        Poco::Net::Context::Protocols floor;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, Poco::Net::Context::PROTO_TLSV1_2},
        {nullptr, "true", "true", nullptr, Poco::Net::Context::PROTO_TLSV1_2},
        {nullptr, "false", "true", nullptr, Poco::Net::Context::PROTO_TLSV1_1},
        {nullptr, "false", "false", "true", Poco::Net::Context::PROTO_TLSV1},
        {nullptr, "false", "false", "false", Poco::Net::Context::PROTO_SSLV2},
        {"true", "false", nullptr, nullptr, Poco::Net::Context::PROTO_TLSV1_3},
        {nullptr, "maybe", nullptr, nullptr, Poco::Net::Context::PROTO_TLSV1_2},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const std::pair<const char*, const char*> keys[] = {{"openSSL.client.requireTLSv1_3", c.v1_3},
                                                            {"openSSL.client.requireTLSv1_2", c.v1_2},
                                                            {"openSSL.client.requireTLSv1_1", c.v1_1},
                                                            {"openSSL.client.requireTLSv1_0", c.v1_0}};
        for (const auto& key : keys)
            if (key.second) setFloor(key.first, key.second);
        EXPECT_EQ(wek::clientMinimumProtocol(), c.floor) << (c.v1_2 ? c.v1_2 : "absent");
    }
    // Without a configuration the floor is TLS 1.2.
    wek::WekBaseConfig::m_baseConfig = nullptr;
    EXPECT_EQ(wek::clientMinimumProtocol(), Poco::Net::Context::PROTO_TLSV1_2);
}

TEST_F(ClientContextTest, OldServerIsRefusedWhileTheFloorIsSet) {
    OldTlsServer server;
    // Control: with the floor off, the loosened policy lets TLS 1.1 through.
    setFloor("openSSL.client.requireTLSv1_2", "false");
    ASSERT_TRUE(handshakes(verifyingNothing(), server.port()));
    ASSERT_TRUE(wektest::eventually(5000, [&] { return server.handshakes() == 1; }));

    for (const char* value : {"true", "yes-or-no"}) {
        setFloor("openSSL.client.requireTLSv1_2", value);
        EXPECT_FALSE(handshakes(verifyingNothing(), server.port())) << value;
    }
    m_layered->remove("openSSL.client.requireTLSv1_2");
    EXPECT_FALSE(handshakes(verifyingNothing(), server.port()));
    EXPECT_EQ(server.handshakes(), 1);
}

TEST_F(ClientContextTest, PortProbeTakesTheFloorFromTheTlsSetUp) {
    OldTlsServer server;
    ASSERT_TRUE(wek::initializeSSLSupport(m_config.get()));
    // The set-up copied "true" from the server key: the old server is no usable listener.
    EXPECT_TRUE(wek::testPortAvailable(server.port(), kLoopback, true, false));
    EXPECT_EQ(server.handshakes(), 0);

    m_layered->setString("openSSL.client.requireTLSv1_2", "false");
    EXPECT_FALSE(wek::testPortAvailable(server.port(), kLoopback, true, false));
    EXPECT_TRUE(wektest::eventually(5000, [&] { return server.handshakes() == 1; }));
}

// The loosened policy ends with its object: later tests of the process get the library's
// defaults, which refuse TLS 1.1 by themselves.
TEST(LoosenedTlsPolicy, EndsWithItsObject) {
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_NONE;
    auto oldHandshake = [&](std::uint16_t port) {
        try {
            Poco::Net::Context::Ptr context =
                new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
            Poco::Net::SecureStreamSocket socket(Poco::Net::SocketAddress(kLoopback, port), context);
            socket.setReceiveTimeout(Poco::Timespan(5, 0));
            return socket.completeHandshake() == 1;
        } catch (const Poco::Exception&) {
            return false;
        }
    };
    {
        wektest::LoosenedTlsPolicy policy;
        OldTlsServer server;
        EXPECT_TRUE(oldHandshake(server.port()));
    }
    OldTlsServer server;
    EXPECT_FALSE(oldHandshake(server.port()));
}

}  // namespace
