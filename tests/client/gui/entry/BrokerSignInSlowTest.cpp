// The broker sign-in with the real engine against the broker stand-in on 127.0.0.2: the form
// filled and submitted once, by name or by id; pages that are not the sign-in page (the root
// with "r", another port of the broker's host, the root after a sign-out) left alone; a broker of
// another origin than the files name never filled; the broker's hand-over to the test server;
// and the connect dialog finding the broker by its probe.

#include <gtest/gtest.h>

#include <QUrlQuery>
#include <csignal>

#include "BrokerSignIn.h"
#include "BrokerStandIn.h"
#include "CapturingChannel.h"
#include "ClientConfigKeys.h"
#include "ClientProtocolHandler.h"
#include "ClientSessionState.h"
#include "ClientWebViewConnect.h"
#include "ConfiguredCredentials.h"
#include "ConnectDialog.h"
#include "ConnectHistory.h"
#include "NativeClient.h"
#include "Poco/Net/ServerSocket.h"
#include "SessionValues.h"
#include "TestServer.h"
#include "TestTempDir.h"
#include "WebViewTestSupport.h"

namespace {

using wektest::evaluate;
using wektest::waitFor;
using wektest::BrokerStandIn;

const char* const kBrokerUser = "b-user";
const char* const kBrokerPassword = "b-Secret-7";

class BrokerSignInTest : public testing::Test {
protected:
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
    void SetUp() override { setHistoryFilePath(QString::fromStdString(m_dir.file("history"))); }
    void TearDown() override {
        m_view.reset();
        setHistoryFilePath(QString());
        s_leoBrokerUseGetByName.set(true);
        s_leoBrokerFieldUserName.set("user");
        s_leoBrokerFieldPassword.set("password");
        s_leoBrokerElementSubmit.set("submit");
        wek::g_configuredCredentials = wek::ConfiguredCredentials();
        wek::s_brokerUsername.set("broker");
        wek::s_brokerPassword.set("");
        resetCurrentSessionBroker();
        wek::SessionValues::reset();
        wek::NativeClient::destroyInstance();
    }

    // The broker credentials of this test stored in the files with the address `files`.
    static void storeCredentials(const std::string& files) {
        wek::g_configuredCredentials.serverAddress = files;
        wek::s_brokerUsername.set(kBrokerUser);
        wek::s_brokerPassword.set(kBrokerPassword);
        resetCurrentSessionBroker();
    }
    // The broker at `broker` with the broker credentials of this test: stored in the files that
    // name it, or (`fromLink`) given by a link that its page followed, over files with none.
    static void useBroker(const BrokerStandIn& broker, bool fromLink = false) {
        if (!fromLink) storeCredentials(broker.url("/"));
        ASSERT_TRUE(setBrokerURL(broker.url("/")));
        if (!fromLink) return;
        setBrokerUsername(kBrokerUser);
        setBrokerPassword(kBrokerPassword);
        setLinkBrokerCredentialsOrigin(true, true);
    }
    // The connect view; with a broker address and no server it loads the broker at once.
    ClientWebViewConnect& view() {
        if (!m_view) m_view.reset(new ClientWebViewConnect(nullptr, nullptr, 5));
        return *m_view;
    }
    QString value(const char* id) {
        return evaluate(view().page(), QStringLiteral("document.getElementById('%1').value").arg(id))
            .toString();
    }
    bool showing(const std::string& url) { return view().pageUrl() == QUrl(QString::fromStdString(url)); }
    // The posted form holds the broker credentials, and nothing else but the submit button.
    static void expectCredentials(const std::string& body) {
        const QUrlQuery form(QString::fromStdString(body));
        EXPECT_EQ(form.queryItemValue(QStringLiteral("user")), QLatin1String(kBrokerUser)) << body;
        EXPECT_EQ(form.queryItemValue(QStringLiteral("password")), QLatin1String(kBrokerPassword)) << body;
        EXPECT_EQ(form.queryItems().size(), 3) << body;
    }

    wektest::TempDir m_dir{"broker"};
    wektest::ScopedCaptureLogger m_capture{"trace"};
    std::unique_ptr<ClientWebViewConnect> m_view;
};

TEST_F(BrokerSignInTest, FormIsFilledAndSubmittedOnceByNameOrById) {
    struct Case {
        bool byName;
        const char* user;
        const char* password;
        const char* submit;
    };
    // The stand-in's names are the settings' defaults; its ids differ from them, so a lookup of
    // the wrong kind finds nothing.
    const Case cases[] = {
        {true, "user", "password", "submit"},
        {false, BrokerStandIn::kUserId, BrokerStandIn::kPasswordId, BrokerStandIn::kSubmitId}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byName ? "by name" : "by id");
        s_leoBrokerUseGetByName.set(c.byName);
        s_leoBrokerFieldUserName.set(c.user);
        s_leoBrokerFieldPassword.set(c.password);
        s_leoBrokerElementSubmit.set(c.submit);
        BrokerStandIn broker;
        useBroker(broker);
        view();
        ASSERT_TRUE(waitFor([&] { return broker.signIns().size() == 1; }));
        expectCredentials(broker.signIns().front());
        // The page after the sign-in is no sign-in page: nothing more is posted.
        ASSERT_TRUE(waitFor([&] { return showing(broker.url("/login.pl")); }));
        ASSERT_TRUE(wektest::loadAndWait(view(), QUrl(QString::fromStdString(broker.url("/login.pl")))));
        EXPECT_EQ(broker.signIns().size(), 1u);
        EXPECT_TRUE(connectedToBrokerService());
        m_view.reset();
    }
    EXPECT_TRUE(m_capture.channel().contains(std::string("Signing into broker, user = ") + kBrokerUser));
    EXPECT_FALSE(m_capture.channel().contains(kBrokerPassword));
}

TEST_F(BrokerSignInTest, OnlyTheSignInPageOfTheBrokersOriginIsSignedInto) {
    BrokerStandIn broker;
    useBroker(broker, true);
    view();
    ASSERT_TRUE(waitFor([&] { return broker.signIns().size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return showing(broker.url("/login.pl")); }));

    // The root with the query item "r" is not the sign-in page. The field's value is read after
    // the view's scripts for the page have run: a sign-in would have filled it.
    ASSERT_TRUE(wektest::loadAndWait(view(), QUrl(QString::fromStdString(broker.url("/?r=1")))));
    EXPECT_EQ(value(BrokerStandIn::kUserId), QString());

    // The broker's host on another port is not the broker: it never receives the password.
    BrokerStandIn otherPort;
    ASSERT_TRUE(wektest::loadAndWait(view(), QUrl(QString::fromStdString(otherPort.url("/")))));
    EXPECT_EQ(value(BrokerStandIn::kUserId), QString());
    EXPECT_TRUE(otherPort.signIns().empty());

    // The sign-out page puts the broker credentials back to the configured ones (no password):
    // the next sign-in page is left to the user.
    ASSERT_TRUE(wektest::loadAndWait(view(), QUrl(QString::fromStdString(broker.url("/logout")))));
    EXPECT_TRUE(m_capture.channel().contains("Client signed out of broker"));
    EXPECT_FALSE(hasBrokerCredentials());
    ASSERT_TRUE(wektest::loadAndWait(view(), QUrl(QString::fromStdString(broker.url("/")))));
    EXPECT_EQ(value(BrokerStandIn::kUserId), QString());
    EXPECT_EQ(broker.signIns().size(), 1u);
}

// A broker of another origin than the files name (one picked in the connect dialog, the named one
// down, or none named) shows its sign-in page without the stored broker credentials; so does the
// files' own broker when a link names another broker user.
TEST_F(BrokerSignInTest, StoredCredentialsNeverReachAnotherBrokersPage) {
    BrokerStandIn broker;
    // The broker's host on another port: the broker the files name, which is not the one in use.
    BrokerStandIn named;
    struct Case {
        std::string files;  // the files' address
        std::string link;   // a link the broker's page followed before ("" for none)
        bool filled;
    };
    const Case cases[] = {
        {broker.url("/"), "", true},
        {named.url("/"), "", false},
        {"https://" + std::string(BrokerStandIn::kHost) + ":" + std::to_string(broker.port()) + "/", "",
         false},
        {"", "", false},
        {broker.url("/"), "vlm://127.0.0.1/?broker-user=carol", false},
    };
    int signIns = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files + " " + c.link);
        storeCredentials(c.files);
        ASSERT_TRUE(setBrokerURL(broker.url("/")));
        if (!c.link.empty()) ClientProtocolHandler::processServerUrl(QUrl(QString::fromStdString(c.link)));
        m_capture.channel().clear();
        view();
        // The view's scripts for the page run before the field is read: a sign-in would fill it.
        ASSERT_TRUE(
            waitFor([&] { return m_capture.channel().contains("WebViewCnct_5: Loaded broker page"); }));
        if (c.filled) {
            ASSERT_TRUE(waitFor([&] { return static_cast<int>(broker.signIns().size()) == signIns + 1; }));
            expectCredentials(broker.signIns().back());
            ++signIns;
        } else {
            EXPECT_EQ(value(BrokerStandIn::kUserId), QString());
            EXPECT_EQ(value(BrokerStandIn::kPasswordId), QString());
            // The link's broker user has no password of its own: nothing to sign in with.
            EXPECT_EQ(m_capture.channel().contains("the broker credentials were given for another origin"),
                      c.link.empty());
        }
        EXPECT_EQ(static_cast<int>(broker.signIns().size()), signIns);
        EXPECT_FALSE(m_capture.channel().contains(kBrokerPassword));
        m_view.reset();
    }
    EXPECT_TRUE(named.signIns().empty());
}

TEST_F(BrokerSignInTest, BrokerHandsTheSessionOverToTheServer) {
    wektest::TestServerOptions options;
    options.dataDir = VELMORA_TEST_DATA_DIR "/video";
    wektest::TestServer server(options);
    server.start();
    BrokerStandIn broker(server.pageURL());
    useBroker(broker);
    view();
    ASSERT_TRUE(waitFor([&] { return broker.signIns().size() == 1; }));
    ASSERT_TRUE(
        waitFor([&] { return m_capture.channel().contains("WebViewCnct_5: Compatible server found"); }));
    EXPECT_EQ(view().serverPageUrl().toString().toStdString(), server.pageURL());
    EXPECT_FALSE(connectedToBrokerService());
    EXPECT_EQ(getSessionServerURL().toString().toStdString(), server.pageURL());
    // The server's page holds the bridge nonce of the moment; the broker's pages got none.
    ASSERT_TRUE(waitFor([&] {
        const std::string nonce =
            evaluate(view().page(),
                     QStringLiteral("typeof gJSBridgeNonce === 'undefined' ? '' : gJSBridgeNonce"))
                .toString()
                .toStdString();
        return !nonce.empty() && nonce == wek::NativeClient::getCurrentNonce();
    }));
    EXPECT_TRUE(
        m_capture.channel().contains("WebViewCnct_5: No bridge nonce for a page outside the session server"));
}

TEST_F(BrokerSignInTest, ConnectDialogFindsTheBrokerByItsProbe) {
    // The alive probe asks the scheme's default port of the broker's host.
    std::unique_ptr<BrokerStandIn> broker;
    try {
        broker.reset(new BrokerStandIn("", 80));
    } catch (const std::exception& e) {
        GTEST_SKIP() << "port 80 of " << BrokerStandIn::kHost << " cannot be bound: " << e.what();
    }
    // The files name the broker (it was down when the program started).
    storeCredentials(broker->url("/"));
    ConnectDialog& dialog = *view().m_connectDialog;
    dialog.openURL(QUrl());
    ASSERT_TRUE(waitFor([&] { return dialog.isVisible(); }));
    dialog.setServer(QString::fromStdString(broker->url("/")));
    dialog.handleClickOK();
    EXPECT_TRUE(brokerServiceEnabled());
    ASSERT_TRUE(waitFor([&] { return broker->signIns().size() == 1; }));
    expectCredentials(broker->signIns().front());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(readHistory(historyFilePath()), QStringList{QString::fromStdString(broker->url("/"))});
}

}  // namespace
