// Views made while another view's page is on its way: every screen window's view is built while
// the page that opened it, or another screen's window, may still be navigating, and on the
// shared profile that navigation must still reach the server and finish.

#include <gtest/gtest.h>

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CapturingChannel.h"
#include "ClientProtocolHandler.h"
#include "ClientSessionState.h"
#include "ClientWebPage.h"
#include "ClientWebView.h"
#include "ProbeTestServer.h"
#include "SessionValues.h"
#include "WebViewTestSupport.h"

namespace {

using wektest::waitFor;

// Runs `hook` for every request of the profile, on the user-interface thread, after the
// navigation was let through and before its request leaves for the network.
class RequestHook : public QWebEngineUrlRequestInterceptor {
public:
    explicit RequestHook(std::function<void(QWebEngineUrlRequestInfo&)> hook) : m_hook(std::move(hook)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override { m_hook(info); }

private:
    std::function<void(QWebEngineUrlRequestInfo&)> m_hook;
};

class ClientWebViewPendingNavigationTest : public testing::Test {
protected:
    void SetUp() override {
        wek::SessionValues::reset();
        ClientWebPage::resetSecureServerHost();
        wektest::ProbeReply page;
        page.headers = {{"Content-Type", "text/html"}};
        page.body = "<html><body>page</body></html>";
        for (const char* path : {"/first.html", "/second.html"}) m_server.route(path, page);
        QString error;
        ASSERT_TRUE(setCurrentServerURL(QString::fromStdString(m_server.url("/")), error))
            << error.toStdString();
    }
    void TearDown() override {
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
        m_views.clear();
        wek::SessionValues::reset();
        ClientWebPage::resetSecureServerHost();
    }
    ClientWebView* newView(int index) {
        m_views.emplace_back(new ClientWebView(nullptr, nullptr, index));
        return m_views.back().get();
    }
    bool served(const std::string& path) const {
        for (const wektest::ProbeRequest& request : m_server.requests())
            if (request.target == path) return true;
        return false;
    }

    wektest::ProbeTestServer m_server;
    std::vector<std::unique_ptr<ClientWebView>> m_views;
    wektest::ScopedCaptureLogger m_capture{"debug"};
};

// A new view comes while a page's navigation was let through and has not yet sent its request
// (a screen window opened while the page or another screen's window loads): the page still
// loads, and so does its next page while yet another view comes.
TEST_F(ClientWebViewPendingNavigationTest, AViewMadeWhileAPageNavigatesLetsItLoad) {
    // The view being made from the hook, so that the next request does not make one again.
    bool making = false;
    int index = 1;
    RequestHook hook([&](QWebEngineUrlRequestInfo& info) {
        if (making || info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
        making = true;
        newView(++index);
        making = false;
    });
    ClientWebView* view = newView(index);
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&hook);
    for (const char* path : {"/first.html", "/second.html"}) {
        SCOPED_TRACE(path);
        const int viewsBefore = static_cast<int>(m_views.size());
        EXPECT_TRUE(wektest::loadAndWait(*view, QUrl(QString::fromStdString(m_server.url(path)))));
        EXPECT_EQ(viewsBefore + 1, static_cast<int>(m_views.size()));
        EXPECT_TRUE(served(path));
    }
    // Every view's profile serves the client's scheme.
    for (const auto& made : m_views)
        EXPECT_EQ(ClientProtocolHandler::instance(),
                  made->profile()->urlSchemeHandler(QByteArray(ClientProtocolHandler::kScheme)));
}

}  // namespace
