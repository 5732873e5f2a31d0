// The vlm scheme: the http or https target of a link and what the link stores in the session.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CapturingChannel.h"
#include "ClientConfigKeys.h"
#include "ClientProtocolHandler.h"
#include "ClientSessionState.h"
#include "ConfiguredCredentials.h"
#include "SessionValues.h"

namespace {

const char* const kPassword = "S3cr3t!";

class ClientProtocolHandlerTest : public testing::Test {
protected:
    void SetUp() override { clearCredentials(); }
    void TearDown() override {
        clearCredentials();
        wek::SessionValues::reset();
    }
    static void clearCredentials() {
        setCurrentUsername("");
        setCurrentPassword("");
        setBrokerUsername("");
        setBrokerPassword("");
    }
    static QUrl link(const std::string& text) { return QUrl(QString::fromStdString(text)); }
    wektest::ScopedCaptureLogger m_capture{"trace"};
};

TEST_F(ClientProtocolHandlerTest, TargetFollowsPortAndSecureKey) {
    struct Case {
        const char* link;
        const char* target;
    };
    const Case cases[] = {
        {"vlm://host:80/p", "http://host:80/p"},
        {"vlm://host/p", "https://host/p"},
        {"vlm://host:8080/p", "https://host:8080/p"},
        {"vlm://host:80/p?secure=no", "https://host:80/p"},
        {"vlm://u:pw@host:8443/a%20b?user=x&other=1#frag", "https://host:8443/a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const QUrl target = ClientProtocolHandler::processServerUrl(link(c.link));
        EXPECT_EQ(target.toString().toStdString(), c.target);
        EXPECT_FALSE(target.hasQuery());
        EXPECT_FALSE(target.hasFragment());
        EXPECT_TRUE(target.userInfo().isEmpty());
        EXPECT_EQ(ClientProtocolHandler::targetUrl(link(c.link)), target);
    }
}

TEST_F(ClientProtocolHandlerTest, ValidityNeedsTheSchemeExactly) {
    EXPECT_TRUE(ClientProtocolHandler::isValidUrl(link("vlm://host/")));
    EXPECT_FALSE(ClientProtocolHandler::isValidUrl(link("https://host/?password=S3cr3t!")));
    EXPECT_TRUE(
        m_capture.channel().contains("ProtocolHandler: Unsupported scheme 'https://host/?password=-----'"));
    EXPECT_FALSE(ClientProtocolHandler::isValidUrl(QUrl(QStringLiteral("vlm://host:99999999/"))));
    EXPECT_TRUE(m_capture.channel().contains("ProtocolHandler: Invalid URL '"));
    // Port 0 would become the default port of the target: refused as a malformed link.
    m_capture.channel().clear();
    EXPECT_FALSE(ClientProtocolHandler::isValidUrl(link("vlm://host:0/")));
    EXPECT_TRUE(m_capture.channel().contains("ProtocolHandler: Invalid URL '"));
    EXPECT_TRUE(ClientProtocolHandler::isValidUrl(link("vlm://host:65535/")));
    // No host and a path that would read as one: refused like a malformed link.
    m_capture.channel().clear();
    EXPECT_FALSE(ClientProtocolHandler::isValidUrl(link("vlm:////h/")));
    EXPECT_TRUE(m_capture.channel().contains("ProtocolHandler: Invalid URL '"));
    EXPECT_FALSE(m_capture.channel().contains(kPassword));
}

// A link without "//" has no host. Its target would have none either, while the web engine reads
// that target ("https:127.0.0.1:12443/signin.html") as an address of the host 127.0.0.1 and
// goes there: such a link is refused as every malformed link is, as it is from the desktop.
TEST_F(ClientProtocolHandlerTest, ALinkWithoutAHostIsRefused) {
    struct Case {
        const char* link;
        bool valid;
    };
    const Case cases[] = {
        {"vlm:127.0.0.1:12443/signin.html?user=u&password=S3cr3t!", false},
        {"vlm:127.0.0.1:12443", false},
        {"vlm:host", false},
        {"vlm:/host/signin.html", false},
        {"vlm:///host/", false},
        {"vlm:////host/", false},
        {"vlm://:12443/", false},
        {"vlm://u:S3cr3t!@/signin.html", false},
        {"vlm:u:S3cr3t!@127.0.0.1:12443/", false},
        {"vlm:", false},
        {"vlm://127.0.0.1:12443/signin.html?user=u&password=S3cr3t!", true},
        {"vlm://host", true},
        {"vlm://[::1]:12443/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        m_capture.channel().clear();
        EXPECT_EQ(ClientProtocolHandler::isValidUrl(link(c.link)), c.valid);
        EXPECT_EQ(m_capture.channel().contains("ProtocolHandler: Invalid URL '"), !c.valid);
        EXPECT_FALSE(m_capture.channel().contains(kPassword));
    }
}

TEST_F(ClientProtocolHandlerTest, LinkCredentialsGoIntoTheSession) {
    // Passwords are dropped while the broker link is not https.
    if (!brokerServiceEnabled()) {
        ClientProtocolHandler::processServerUrl(link(std::string("vlm://h/?user=a&password=") + kPassword));
        EXPECT_EQ(getSessionUser(), "a");
        EXPECT_EQ(getSessionPassword(), "");
        EXPECT_TRUE(m_capture.channel().contains(
            "Broker URL defines 'password' parameter, which is only accepted over https client/broker connection."));
        EXPECT_TRUE(m_capture.channel().contains("Ignoring 'password' parameter."));
    }
    ASSERT_TRUE(setBrokerURL("https://broker/"));

    ClientProtocolHandler::processServerUrl(
        link(std::string("vlm://h/?username=second&user=first&broker-user=b&password=") + kPassword +
             "&broker-password=bp"));
    EXPECT_EQ(getSessionUser(), "first");
    EXPECT_EQ(getSessionPassword(), kPassword);
    EXPECT_EQ(getBrokerUser(), "b");
    EXPECT_EQ(getBrokerPassword(), "bp");

    clearCredentials();
    ClientProtocolHandler::processServerUrl(
        link(std::string("vlm://h/?username=u&password=") + kPassword + "&global"));
    EXPECT_EQ(getBrokerUser(), "u");
    EXPECT_EQ(getBrokerPassword(), kPassword);

    // An http target never receives a password, even over an https broker link.
    clearCredentials();
    m_capture.channel().clear();
    ClientProtocolHandler::processServerUrl(link(std::string("vlm://h:80/?user=u&password=") + kPassword));
    EXPECT_EQ(getSessionUser(), "u");
    EXPECT_EQ(getSessionPassword(), "");
    EXPECT_TRUE(m_capture.channel().contains("Ignoring 'password' parameter."));
    EXPECT_FALSE(m_capture.channel().contains(kPassword));
}

TEST_F(ClientProtocolHandlerTest, ALinkNamingAnotherUserTakesNoStoredPassword) {
    struct Case {
        const char* link;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"vlm://h/?user=mallory", "mallory", ""},
        {"vlm://h/?username=mallory", "mallory", ""},
        {"vlm://h/?user=alice", "alice", kPassword},
        {"vlm://h/signin.html", "alice", kPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // The session's credentials belong to the server the links lead to.
        resetCurrentSessionServer();
        setLinkCredentialsOrigin(QUrl(QStringLiteral("https://h/")), true, true);
        setCurrentUsername("alice");
        setCurrentPassword(kPassword);
        ClientProtocolHandler::processServerUrl(link(c.link));
        EXPECT_EQ(getSessionUser(), c.user);
        EXPECT_EQ(getSessionPassword(), c.password);
    }
    resetCurrentSessionServer();
}

// Broker credentials a link gives belong to the broker whose page followed it; the stored ones
// (of the files' broker) and the user's stored password do not travel with a link to another one,
// nor the stored broker password to another broker user.
TEST_F(ClientProtocolHandlerTest, LinkBrokerCredentialsBelongToTheBrokerInUse) {
    const char* const files = "https://127.0.0.1:18443/";
    const char* const other = "https://127.0.0.2:18443/";
    struct Case {
        const char* broker;  // the broker in use: the files' one, or one the connect dialog picked
        const char* link;
        const char* brokerUser;
        const char* brokerPassword;
    };
    const Case cases[] = {
        {files, "vlm://h/signin.html", "b-user", "b-Secret-7"},
        {other, "vlm://h/signin.html", "b-user", "b-Secret-7"},
        // A broker user other than the stored one takes no stored broker password: the broker's
        // sign-in page asks for it.
        {files, "vlm://h/?broker-user=carol", "carol", ""},
        {files, "vlm://h/?broker-user=b-user", "b-user", "b-Secret-7"},
        {files, "vlm://h/?broker-user=carol&broker-password=bp", "carol", "bp"},
        {other, "vlm://h/?broker-user=carol", "carol", ""},
        {other, "vlm://h/?broker-password=bp", "", "bp"},
        {other, "vlm://h/?broker-user=carol&broker-password=bp", "carol", "bp"},
        // "global" copies the user's password only to the broker it belongs to, or with the link's.
        {files, "vlm://h/?global", "alice", "pw-Alice-3"},
        {other, "vlm://h/?global", "alice", ""},
        {other, "vlm://h/?user=u&password=pw-U-1&global", "u", "pw-U-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.broker) + " " + c.link);
        wek::g_configuredCredentials.serverAddress = files;
        wek::g_configuredCredentials.user = "alice";
        wek::s_username.set("alice");
        wek::s_password.set("pw-Alice-3");
        wek::s_brokerUsername.set("b-user");
        wek::s_brokerPassword.set("b-Secret-7");
        resetCurrentSession();
        ASSERT_TRUE(setBrokerURL(c.broker));
        ClientProtocolHandler::processServerUrl(link(c.link));
        EXPECT_EQ(getBrokerUser(), c.brokerUser);
        EXPECT_EQ(getBrokerPassword(), c.brokerPassword);
        // The stored broker credentials belong to the files' broker alone; a link's to its broker.
        const bool linkGave = std::string(c.link).find('?') != std::string::npos;
        EXPECT_EQ(brokerCredentialsBelongTo(getBrokerURL()), linkGave || c.broker == files);
    }
    wek::g_configuredCredentials = wek::ConfiguredCredentials();
    wek::s_username.set("");
    wek::s_password.set("");
    wek::s_brokerUsername.set("broker");
    wek::s_brokerPassword.set("");
    resetCurrentSession();
}

TEST_F(ClientProtocolHandlerTest, LinksCannotSwitchCertificateChecksOff) {
    ClientProtocolHandler::processServerUrl(link("vlm://h/?ignoreSSLError=1"));
    EXPECT_FALSE(getSessionIgnoreSSLErrors());
    EXPECT_FALSE(wek::SessionValues::get().ignoreSSLErrors);
    EXPECT_TRUE(m_capture.channel().contains("Client.IgnoreCertificateError"));
}

TEST_F(ClientProtocolHandlerTest, TargetAloneTouchesNothing) {
    setCurrentUsername("kept");
    ClientProtocolHandler::targetUrl(link("vlm://h/?user=other&password=x&global&broker-user=b"));
    EXPECT_EQ(getSessionUser(), "kept");
    EXPECT_EQ(getSessionPassword(), "");
    EXPECT_EQ(getBrokerUser(), "");
}

}  // namespace
