// Broker page tests: sign-in, sign-out and main page of the broker, only on the broker's origin.

#include <gtest/gtest.h>

#include "BrokerSignIn.h"
#include "ClientSessionState.h"
#include "SessionValues.h"

namespace {

// The addresses have the shape of a sign-in, sign-out and main page, so only the absent broker
// address can turn them down. This relies on the other tests resetting the session values at their
// end.
TEST(BrokerPagesTest, NothingIsABrokerPageBeforeABrokerAddress) {
    for (const char* url : {"https://broker/", "https://broker/logout", "https://broker/server.pl"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(isBrokerSignIn(QUrl(QString::fromUtf8(url))));
        EXPECT_FALSE(isBrokerSignOut(QUrl(QString::fromUtf8(url))));
        EXPECT_FALSE(isBrokerMainPage(QUrl(QString::fromUtf8(url))));
    }
}

TEST(BrokerPagesTest, PageKindsOnTheBrokerOriginOnly) {
    ASSERT_TRUE(setBrokerURL("https://broker:8443/"));
    struct Case {
        const char* url;
        bool signIn;
        bool signOut;
        bool mainPage;
    };
    // The sign-in page is the bare root, with or without its slash; a query such as "?r=1" rules
    // it out. Sign-out goes by a lower-case "logout" in the path, also in a subdirectory or with
    // ".pl". A row with three times false is an ordinary page or another origin.
    const Case cases[] = {
        {"https://broker:8443/", true, false, false},
        {"https://broker:8443", true, false, false},
        {"https://broker:8443/?r=1", false, false, false},
        {"https://broker:8443/index.pl", false, false, false},
        {"https://broker:8443/logout", false, true, false},
        {"https://broker:8443/a/logout.pl", false, true, false},
        {"https://broker:8443/Logout", false, false, false},
        {"https://broker:8443/server.pl", false, false, true},
        {"https://broker:8443/signin.html", false, false, false},
        // Another scheme or port of the broker's host is not the broker: it never gets the password.
        {"http://broker:8443/", false, false, false},
        {"https://broker/", false, false, false},
        {"http://broker/logout", false, false, false},
        {"https://other:8443/", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(isBrokerSignIn(url), c.signIn);
        EXPECT_EQ(isBrokerSignOut(url), c.signOut);
        EXPECT_EQ(isBrokerMainPage(url), c.mainPage);
    }
    // The broker address is shared by the whole process and would otherwise reach the test that
    // expects none.
    wek::SessionValues::reset();
}

TEST(BrokerPagesTest, DefaultPortsCountAsGiven) {
    ASSERT_TRUE(setBrokerURL("https://broker/"));
    // Port 443 is the default of https, so writing it out names the same origin as leaving it out,
    // while 8443 is another one.
    EXPECT_TRUE(isBrokerSignIn(QUrl(QStringLiteral("https://broker:443/"))));
    EXPECT_TRUE(isBrokerSignIn(QUrl(QStringLiteral("https://broker/"))));
    EXPECT_FALSE(isBrokerSignIn(QUrl(QStringLiteral("https://broker:8443/"))));
    wek::SessionValues::reset();
}

}  // namespace
