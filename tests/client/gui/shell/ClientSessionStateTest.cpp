// Session and URL state: address validation, page and host tests, the log form of URLs, resets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CapturingChannel.h"
#include "ClientConfigKeys.h"
#include "ClientSessionState.h"
#include "ConfiguredCredentials.h"
#include "NativeClient.h"
#include "SessionValues.h"

namespace {

const char* const kDefaulting = "Defaulting URL to 'https://', please specify protocol next time.";

class ClientSessionStateTest : public testing::Test {
protected:
    void TearDown() override {
        wek::SessionValues::reset();
        wek::NativeClient::destroyInstance();
    }
    wektest::ScopedCaptureLogger m_capture{"trace"};
};

TEST_F(ClientSessionStateTest, ValidationDefaultsSchemePortAndPath) {
    struct Case {
        const char* input;
        bool valid;
        const char* result;  // the validated text, or the error
        bool defaulted;
    };
    const Case cases[] = {
        {"host", true, "https://host:443/", true},
        {"http://host", true, "http://host:80/", false},
        {"https://host:8443/app", true, "https://host:8443/app", false},
        {"ftp://host", false, "Only https and http URLs are supported.", false},
        {"", false, "", false},
        {"myhost:8443", false, "Only https and http URLs are supported.", false},
        {"192.168.1.10:8443", true, "https://192.168.1.10:8443/", true},
        // A port given is never replaced by the default, nor is a malformed host dropped.
        {"https://host:65535/", true, "https://host:65535/", false},
        {"https://host:0/", false, "Verify the address is a valid URL.", false},
        {"http://host:65536/", false, "Verify the address is a valid URL.", false},
        {"https://host:+5/", false, "Verify the address is a valid URL.", false},
        {"192.168.1.10:0", false, "Verify the address is a valid URL.", true},
        {"https://a b/", false, "Verify the address is a valid URL.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        m_capture.channel().clear();
        QUrl result(QStringLiteral("https://before/"));
        QString error(QStringLiteral("stale"));
        EXPECT_EQ(setValidatedURL(QString::fromUtf8(c.input), result, error), c.valid);
        if (c.valid) {
            EXPECT_EQ(result.toString().toStdString(), c.result);
            EXPECT_TRUE(error.isEmpty());
        } else {
            EXPECT_EQ(result.toString().toStdString(), "https://before/");
            EXPECT_EQ(error.toStdString(), c.result);
        }
        EXPECT_EQ(m_capture.channel().contains(kDefaulting), c.defaulted);

        std::string text = "stale";
        EXPECT_EQ(setValidatedURL(std::string(c.input), text), c.valid);
        EXPECT_EQ(text, c.valid ? c.result : "");
    }
}

TEST_F(ClientSessionStateTest, RefusedServerAddressKeepsThePreviousOne) {
    QString error;
    ASSERT_TRUE(setCurrentServerURL(QStringLiteral("https://first:8443/?password=S3cr3t!"), error));
    EXPECT_EQ(getSessionServerURLString(), "https://first:8443/?password=S3cr3t!");
    EXPECT_TRUE(
        m_capture.channel().contains("Setting current server URL https://first:8443/?password=-----"));

    EXPECT_FALSE(setCurrentServerURL(std::string("ftp://second"), error));
    EXPECT_EQ(error.toStdString(), "Only https and http URLs are supported.");
    EXPECT_EQ(getSessionServerURL().host().toStdString(), "first");

    std::string configuredError;
    EXPECT_FALSE(setConfiguredServerURL("ftp://x", configuredError));
    EXPECT_EQ(configuredError, "Only https and http URLs are supported.");
    EXPECT_FALSE(serverURLConfigured());
    EXPECT_TRUE(setConfiguredServerURL("https://server", configuredError));
    EXPECT_TRUE(serverURLConfigured());
    EXPECT_EQ(getConfiguredServerURL().toString().toStdString(), "https://server:443/");
    EXPECT_FALSE(m_capture.channel().contains("S3cr3t!"));
}

TEST_F(ClientSessionStateTest, PageNamesFollowTheLastPathSegment) {
    struct Case {
        const char* path;
        bool names;
    };
    const Case cases[] = {
        {"/signin.html", true},  {"/app/signin.html", true}, {"signin.html", true}, {"/signin.html/", false},
        {"/Signin.html", false}, {"/signin.htm", false},     {"", false},           {"/xsignin.html", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isPathToSpecPage(std::string(c.path), "signin.html"), c.names);
    }
    EXPECT_TRUE(isPathToSpecPage(QUrl(QStringLiteral("https://h/a%20b/signin.html")), "signin.html"));
}

TEST_F(ClientSessionStateTest, BrokerHostExcludesServerPages) {
    if (!brokerServiceEnabled()) {
        EXPECT_FALSE(isBrokerHost(QUrl(QStringLiteral("https://broker/main"))));
        EXPECT_FALSE(setBrokerURL(""));
        EXPECT_FALSE(brokerServiceEnabled());
        EXPECT_TRUE(m_capture.channel().lines().empty());
    }
    EXPECT_FALSE(setBrokerURL("ftp://broker"));
    EXPECT_TRUE(
        m_capture.channel().contains("Error initializing broker URL 'https://broker', error 'Only https"));
    ASSERT_TRUE(setBrokerURL("https://user:S3cr3t!@broker:8443/?password=S3cr3t!"));
    EXPECT_TRUE(brokerServiceEnabled());
    EXPECT_TRUE(brokerConnectionSecure());
    EXPECT_TRUE(m_capture.channel().contains("Initialized broker URL 'https://broker:8443/?password=-----'"));

    struct Case {
        const char* url;
        bool broker;
    };
    const Case cases[] = {
        {"https://broker/main", true},          {"http://broker:80/index.pl", true},
        {"https://broker/signin.html", false},  {"https://broker/x/signout.html", false},
        {"https://broker/velmora.html", false}, {"https://other/main", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isBrokerHost(QUrl(QString::fromUtf8(c.url))), c.broker);
        EXPECT_EQ(navigationRequestValidBroker(QUrl(QString::fromUtf8(c.url))), c.broker);
    }
    EXPECT_FALSE(navigationRequestValidBroker(QUrl()));

    ASSERT_TRUE(setBrokerURL("http://broker"));
    EXPECT_FALSE(brokerConnectionSecure());
    EXPECT_FALSE(m_capture.channel().contains("S3cr3t!"));
}

TEST_F(ClientSessionStateTest, ServerNavigationComparesHosts) {
    m_capture.channel().clear();
    EXPECT_FALSE(navigationRequestValidServer(QUrl()));
    EXPECT_TRUE(m_capture.channel().lines().empty());
    setCurrentServerQUrl(QUrl());
    EXPECT_TRUE(navigationRequestValidServer(QUrl(QStringLiteral("about:blank"))));
    EXPECT_FALSE(navigationRequestValidServer(QUrl(QStringLiteral("https://any/"))));

    setCurrentServerQUrl(QUrl(QStringLiteral("https://server:8443/")));
    EXPECT_TRUE(navigationRequestValidServer(QUrl(QStringLiteral("http://server/other"))));
    EXPECT_FALSE(navigationRequestValidServer(QUrl(QStringLiteral("https://elsewhere/"))));
    EXPECT_TRUE(
        m_capture.channel().contains("Rejecting navigation.Url must be from sign - in host : 'server'"));
}

TEST_F(ClientSessionStateTest, LogFormHidesCredentials) {
    struct Case {
        const char* url;
        const char* logged;
    };
    const Case cases[] = {
        {"vlm://host:8443/x?user=a&password=b&secure&broker-user=c",
         "https://host:8443/x?user=-----&password=-----"},
        {"http://host/p", "https://host/p"},
        {"http://host:80/p", "http://host:80/p"},
        {"https://u:S3cr3t!@host:443/p?username=u#frag", "https://host:443/p?user=-----"},
        {"http://host:80/p?secure=0&broker-password=S3cr3t!", "https://host:80/p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(cleanedURLString(QUrl(QString::fromUtf8(c.url))), c.logged);
    }
}

// A user name and password typed before a host without "//" are no user information to the
// reader, which takes the name for a scheme (or finds none) and the password for the start of a
// path; a "/", "?" or "#" in the password puts a piece of it further on. No reading shows any of
// it.
TEST_F(ClientSessionStateTest, LogFormShowsNoPasswordWhateverTheReading) {
    const char* const pieces[] = {"Pw0rd9x", "Pw0", "rd9x"};
    struct Case {
        const char* url;
        const char* logged;
    };
    const Case cases[] = {
        {"alice:Pw0rd9x@127.0.0.1:12", "https:127.0.0.1:12"},
        {"alice:Pw0rd9x@127.0.0.1:12/app/velmora.html?user=alice&password=Pw0rd9x",
         "https:127.0.0.1:12/app/velmora.html?user=-----&password=-----"},
        {"alice:Pw0@rd9x@127.0.0.1:12", "https:127.0.0.1:12"},
        {"alice:Pw0%40rd9x@127.0.0.1:12", "https:127.0.0.1:12"},
        {"alice:Pw0rd9x@", "https:"},
        {"alice:Pw0/rd9x@127.0.0.1:12", "https:127.0.0.1:12"},
        {"alice:Pw0?rd9x@127.0.0.1:12", "https:"},
        {"alice:Pw0#rd9x@127.0.0.1:12", "https:"},
        {"vlm:alice:Pw0rd9x@127.0.0.1:12/x", "https:127.0.0.1:12/x"},
        {"https:alice:Pw0rd9x@host", "https:host"},
        {"https:/alice:Pw0rd9x@host/", "https:/host/"},
        {"https:///alice:Pw0rd9x@host", "https:/host"},
        {"https:\\\\alice:Pw0rd9x@host", "https:host"},
        // No scheme the reader accepts: a relative reference it cannot read.
        {"1alice:Pw0rd9x@host", "https:host"},
        {":Pw0rd9x@host", "https:host"},
        // Read as user information: left out.
        {"//alice:Pw0rd9x@host", "https://host"},
        {"https://alice:Pw0rd9x@host:8443/", "https://host:8443/"},
        {"https://alice:Pw0rd9x@/x", "https:/x"},
        {"https://alice:Pw0rd9x@bad host/", "https:/"},
        // The reader takes "alice" for the host and cannot read the rest of the authority.
        {"https://alice:Pw0/rd9x@host/", "https://alice/host/"},
        {"https://alice:Pw0?rd9x@host/", "https://alice"},
        // A host read: its path is shown as it is.
        {"https://host/users/a:b@c", "https://host/users/a:b@c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string logged = cleanedURLString(QUrl(QString::fromUtf8(c.url)));
        EXPECT_EQ(logged, c.logged);
        for (const char* piece : pieces) EXPECT_EQ(logged.find(piece), std::string::npos) << logged;
    }
}

TEST_F(ClientSessionStateTest, CredentialsBelongToTheWholeOriginTheyWereGivenFor) {
    std::string error;
    ASSERT_TRUE(setConfiguredServerURL("https://desk.example:8443/app/", error)) << error;
    resetCurrentSessionServer();
    struct Case {
        const char* page;
        bool filled;
    };
    const Case cases[] = {
        {"https://desk.example:8443/app/signin.html", true},
        {"https://DESK.example:8443/other/signin.html", true},
        // Credentials given for https never go to an http page, nor to another port of the host
        // (where a redirect of the server may lead), nor to another host.
        {"http://desk.example:8443/app/signin.html", false},
        {"https://desk.example:8444/app/signin.html", false},
        {"https://desk.example/app/signin.html", false},
        {"https://evil.example:8443/app/signin.html", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(credentialsBelongTo(QUrl(QString::fromUtf8(c.page))), c.filled);
    }

    // A link that carries a user name for another server takes no stored password there.
    setCurrentPassword("stored-S3cr3t");
    setLinkCredentialsOrigin(QUrl(QStringLiteral("https://other.example:9443/")), true, false);
    EXPECT_EQ(getSessionPassword(), "");
    EXPECT_TRUE(credentialsBelongTo(QUrl(QStringLiteral("https://other.example:9443/signin.html"))));
    EXPECT_FALSE(credentialsBelongTo(QUrl(QStringLiteral("https://desk.example:8443/app/signin.html"))));
    // One for the same server keeps the stored password.
    resetCurrentSessionServer();
    setCurrentPassword("stored-S3cr3t");
    setLinkCredentialsOrigin(QUrl(QStringLiteral("https://desk.example:8443/x")), true, false);
    EXPECT_EQ(getSessionPassword(), "stored-S3cr3t");
    resetCurrentSessionServer();
    EXPECT_TRUE(credentialsBelongTo(QUrl(QStringLiteral("https://desk.example:8443/app/signin.html"))));
    EXPECT_FALSE(isSameOrigin(QUrl(QStringLiteral("ftp://desk.example/")),
                              QUrl(QStringLiteral("ftp://desk.example/"))));
}

// A run whose start address could not be used (no configured server): the connect dialog's
// address becomes the session server, but the stored credentials stay with the start address.
TEST_F(ClientSessionStateTest, StoredCredentialsStayWithTheStartAddressWhateverTheDialogPicks) {
    struct Case {
        const char* files;   // the files' server address
        const char* picked;  // the address the user picks in the dialog
        const char* user;    // what the session starts with
        bool filled;         // whether the picked server's sign-in page gets the password
    };
    const Case cases[] = {
        {"http://127.0.0.1:18089/", "http://127.0.0.1:18081/", "alice", false},
        {"http://127.0.0.1:18089/", "https://127.0.0.1:18089/", "alice", false},
        {"http://127.0.0.1:18089/", "http://127.0.0.1:18089/app/", "alice", true},
        {"127.0.0.1:18089", "https://127.0.0.1:18089/", "alice", true},
        {"ftp://127.0.0.1:18089/", "http://127.0.0.1:18089/", "", false},
        {"", "http://127.0.0.1:18081/", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.files) + " / " + c.picked);
        wek::g_configuredCredentials.serverAddress = c.files;
        wek::g_configuredCredentials.user = "alice";
        wek::s_username.set("alice");
        wek::s_password.set("pw-Alice-3");
        resetCurrentSessionServer();
        QString error;
        ASSERT_TRUE(setCurrentServerURL(QString::fromUtf8(c.picked), error)) << error.toStdString();
        EXPECT_EQ(getSessionUser(), c.user);
        EXPECT_EQ(getSessionPassword(), *c.user ? "pw-Alice-3" : "");
        const QUrl page = getSessionServerURL().resolved(QUrl(QStringLiteral("signin.html")));
        EXPECT_EQ(credentialsBelongTo(page) && !getSessionPassword().empty(), c.filled);
    }
    // The broker the files name hands the session to a server of its choice; a broker of another
    // origin does not.
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named);
        wek::g_configuredCredentials.serverAddress =
            named ? "https://broker.example/" : "https://desk.example/";
        resetCurrentSessionServer();
        ASSERT_TRUE(setBrokerURL("https://broker.example/"));
        QString error;
        ASSERT_TRUE(setCurrentServerURL(QStringLiteral("https://desk-7.example:8443/"), error));
        EXPECT_EQ(credentialsBelongTo(QUrl(QStringLiteral("https://desk-7.example:8443/signin.html"))),
                  named);
    }
    wek::g_configuredCredentials = wek::ConfiguredCredentials();
    wek::s_username.set("");
    wek::s_password.set("");
}

// The stored broker credentials belong to the address the files name: a broker of another origin
// that start-up or the connect dialog uses instead (the named one down, or none named) starts
// without them.
TEST_F(ClientSessionStateTest, StoredBrokerCredentialsReachOnlyTheBrokerTheFilesName) {
    struct Case {
        const char* files;   // the files' address
        const char* broker;  // the broker in use
        bool filled;         // whether its sign-in page gets the stored broker credentials
    };
    const Case cases[] = {
        {"https://127.0.0.1:18443/", "https://127.0.0.1:18443/", true},
        {"127.0.0.1:18443", "https://127.0.0.1:18443/", true},
        {"https://127.0.0.1:18443/", "https://127.0.0.1:18444/", false},
        {"https://127.0.0.1:18443/", "http://127.0.0.1:18443/", false},
        {"https://127.0.0.1:18443/", "https://127.0.0.2:18443/", false},
        {"ftp://127.0.0.1:18443/", "https://127.0.0.1:18443/", false},
        {"", "https://127.0.0.1:18443/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.files) + " / " + c.broker);
        wek::g_configuredCredentials.serverAddress = c.files;
        wek::s_brokerUsername.set("b-user");
        wek::s_brokerPassword.set("b-Secret-7");
        resetCurrentSession();
        ASSERT_TRUE(setBrokerURL(c.broker));
        EXPECT_TRUE(hasBrokerCredentials());
        EXPECT_EQ(brokerCredentialsBelongTo(getBrokerURL()), c.filled);
        EXPECT_EQ(brokerCredentialsBelongTo(QUrl(QString::fromUtf8(c.broker))), c.filled);
    }
    wek::g_configuredCredentials = wek::ConfiguredCredentials();
    wek::s_brokerUsername.set("broker");
    wek::s_brokerPassword.set("");
    resetCurrentSession();
    EXPECT_FALSE(m_capture.channel().contains("b-Secret-7"));
}

TEST_F(ClientSessionStateTest, ResetsTakeTheConfiguredValues) {
    setCurrentUsername("link-user");
    setCurrentPassword("S3cr3t!");
    setBrokerUsername("b");
    setBrokerPassword("S3cr3t!");
    setCurrentSessionIgnoreSSLErrorFlag(true);
    setCurrentServerQUrl(QUrl(QStringLiteral("https://server/")));
    EXPECT_TRUE(hasBrokerCredentials());
    EXPECT_TRUE(wek::SessionValues::get().ignoreSSLErrors);

    resetCurrentSession();
    EXPECT_EQ(getSessionUser(), wek::s_username.get());
    EXPECT_EQ(getSessionPassword(), wek::s_password.get());
    EXPECT_EQ(getBrokerUser(), "broker");
    EXPECT_EQ(getBrokerPassword(), "");
    EXPECT_FALSE(hasBrokerCredentials());
    EXPECT_FALSE(getSessionIgnoreSSLErrors());
    EXPECT_TRUE(getSessionServerURL().isEmpty());
    EXPECT_EQ(getSessionServerURLString(), "");
    EXPECT_TRUE(m_capture.channel().contains("Resetting current session server information"));
    EXPECT_TRUE(m_capture.channel().contains("Resetting current session broker information"));
}

TEST_F(ClientSessionStateTest, BrokerConnectionChangesAreLoggedOnce) {
    setDisconnectedFromBrokerService();
    m_capture.channel().clear();
    setConnectedToBrokerService();
    setConnectedToBrokerService();
    EXPECT_TRUE(connectedToBrokerService());
    setDisconnectedFromBrokerService();
    setDisconnectedFromBrokerService();
    EXPECT_FALSE(connectedToBrokerService());
    int connected = 0, disconnected = 0;
    for (const auto& line : m_capture.channel().lines()) {
        connected += line.text == "Connected to broker service";
        disconnected += line.text == "Disconnected from broker service";
    }
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(disconnected, 1);
}

}  // namespace
