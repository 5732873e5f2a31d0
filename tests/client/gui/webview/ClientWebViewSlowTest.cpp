// The web view with the real web engine: the agent the server sees, the profile's storage, the
// session cookie, titles, console lines, form scripts, page replacement, clean-up and the "vlm"
// scheme serving a navigation. Each test runs a table of cases in one process, since the engine
// starts slowly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QNetworkCookie>
#include <QPointer>
#include <QSysInfo>
#include <QWebEngineProfile>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "CapturingChannel.h"
#include "ClientConfigKeys.h"
#include "ClientGLWidget.h"
#include "ClientProtocolHandler.h"
#include "ClientSessionState.h"
#include "ClientWebView.h"
#include "ClientWebViewFactory.h"
#include "CommandLineValues.h"
#include "ProbeTestServer.h"
#include "ScopedVariable.h"
#include "SessionValues.h"
#include "SimpleWebSocketServer.h"
#include "TestCertificates.h"
#include "TestTempDir.h"
#include "WebViewTestSupport.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace {

using wektest::evaluate;
using wektest::loadAndWait;
using wektest::waitFor;

// Builds a one-page reply. The cookie text goes out as the whole Set-Cookie value, so the caller
// adds the attributes, as in "shared=from-first; Path=/"; an empty text sends no such header at
// all.
wektest::ProbeReply html(const std::string& body, const std::string& cookie = "") {
    wektest::ProbeReply reply;
    reply.headers = {{"Content-Type", "text/html"}};
    if (!cookie.empty()) reply.headers.push_back({"Set-Cookie", cookie});
    reply.body = "<html><body>" + body + "</body></html>";
    return reply;
}

QUrl qurl(const std::string& text) {
    return QUrl(QString::fromStdString(text));
}

// The session values and the page's secure server host are static state that outlives a test, so
// both are reset before and after each one. The view's index is what the log shows: newView(1)
// writes its lines as "WebView_1: ...".
class ClientWebViewTest : public testing::Test {
protected:
    void SetUp() override {
        wek::SessionValues::reset();
        ClientWebPage::resetSecureServerHost();
        // A page most tests can load without a route of their own. The server holding it is then
        // made the session's server, which decides whose cookies count.
        m_server.route("/velmora.html", html("page"));
        setServer(m_server.url("/"));
    }
    void TearDown() override {
        wek::SessionValues::reset();
        ClientWebPage::resetSecureServerHost();
    }
    // ASSERT_TRUE leaves the function it stands in, so a URL that is refused marks the test as
    // failed but the calling test still runs on.
    static void setServer(const std::string& url) {
        QString error;
        ASSERT_TRUE(setCurrentServerURL(QString::fromStdString(url), error)) << error.toStdString();
    }
    // The caller owns the view. Held in a local variable, it is gone before the fixture's server
    // and log capture are.
    std::unique_ptr<ClientWebView> newView(int index) {
        return std::unique_ptr<ClientWebView>(new ClientWebView(nullptr, nullptr, index));
    }

    // Declared before the server, so it is built first and destroyed last. The "trace" level lets
    // debug lines through, which the console cases need.
    wektest::ScopedCaptureLogger m_capture{"trace"};
    wektest::ProbeTestServer m_server;
};

TEST_F(ClientWebViewTest, AgentSeenByTheServer) {
    // The bridge has to run before the expected texts are put together, since its port is part of
    // the agent for native decoding.
    ASSERT_TRUE(wek::SimpleWebSocketServer::start());
    const std::string port = std::to_string(wek::SimpleWebSocketServer::m_webBridgePort);
    // What the engine reports for a profile nobody changed.
    const std::string engine = QWebEngineProfile().httpUserAgent().toStdString();
    const std::string system = QSysInfo::productVersion().toStdString();
    struct Case {
        bool nativeDecoding;
        std::string agent;
    };
    // With native decoding the bracket ends in "bridgePort:" and the port; with WebGL it names no
    // port and closes right after "; ". In both, the engine's own agent comes last but for
    // "NoUSB".
    const Case cases[] = {
        {true, "VelmoraClient/16.0 (Linux " + system + "; decoder:Native; bridgePort:" + port +
                   ") WekNet/5.0 " + engine + " NoUSB"},
        {false, "VelmoraClient/16.0 (Linux " + system + "; decoder:WebGL; ) WekNet/5.0 " + engine + " NoUSB"},
        // A third view still ends in the engine's own agent, not in an earlier view's text.
        {true, "VelmoraClient/16.0 (Linux " + system + "; decoder:Native; bridgePort:" + port +
                   ") WekNet/5.0 " + engine + " NoUSB"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        // Set before the view is made, because the agent is already expected on the profile right
        // after construction, before a page is loaded.
        wek::g_useNativeClientDecoder.set(c.nativeDecoding);
        auto view = newView(index++);
        EXPECT_EQ(view->profile()->httpUserAgent().toStdString(), c.agent);
        EXPECT_TRUE(m_capture.channel().contains(": Setting httpUserAgent: '" + c.agent + "'"));
        ASSERT_TRUE(loadAndWait(*view, qurl(m_server.url("/velmora.html"))));
        // The same path is requested in each case, so the search does not stop at the first match:
        // the last one is the request this case made.
        std::string seen;
        for (const wektest::ProbeRequest& request : m_server.requests())
            if (request.target == "/velmora.html") seen = request.header("User-Agent");
        EXPECT_EQ(seen, c.agent);
    }
    // The flag and the bridge belong to the process, not to the fixture, so the test itself leaves
    // decoding on and the bridge stopped.
    wek::g_useNativeClientDecoder.set(true);
    wek::SimpleWebSocketServer::shutdown();
}

TEST_F(ClientWebViewTest, StorageKeepsNoCookiesAndPrivateProfilesShareNothing) {
    // Only "/set" sends the cookie. Whatever a page from "/read" finds in document.cookie must
    // therefore come from the profile's cookie store.
    m_server.route("/set", html("set", "shared=from-first; Path=/"));
    m_server.route("/read", html("read"));
    const QString readCookies = QStringLiteral("document.cookie");

    // Persistent storage: the data directory holds the profile's cache and web storage, never
    // its cookies or HTTP cache. The test's XDG_DATA_HOME ends without "/"; the storage lies
    // inside it, private to its owner.
    ASSERT_TRUE(wek::g_persistentStorage.get());
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    // Without a trailing "/" the client has to add one itself: "/x/data" must become
    // "/x/data/velmora-client", not "/x/datavelmora-client".
    ASSERT_NE(std::string(dataHome).back(), '/');
    const std::string directory = std::string(dataHome) + "/velmora-client";
    {
        auto view = newView(1);
        EXPECT_TRUE(std::filesystem::is_directory(directory));
        // An exact comparison: read, write and search for the owner, and no bit for the group or
        // others.
        EXPECT_EQ(std::filesystem::status(directory).permissions(), std::filesystem::perms::owner_all);
        // With persistent storage on, a view uses the engine's default profile instead of making
        // its own.
        EXPECT_EQ(view->profile(), QWebEngineProfile::defaultProfile());
        EXPECT_EQ(view->profile()->cachePath().toStdString(), directory);
        EXPECT_EQ(view->profile()->persistentStoragePath().toStdString(), directory);
        EXPECT_EQ(view->profile()->persistentCookiesPolicy(), QWebEngineProfile::NoPersistentCookies);
        EXPECT_EQ(view->profile()->httpCacheType(), QWebEngineProfile::MemoryHttpCache);
        ASSERT_TRUE(loadAndWait(*view, qurl(m_server.url("/set"))));
        // Shows that the cookie really was set, as otherwise the search of the files below would
        // pass without proving anything.
        EXPECT_EQ(evaluate(view->page(), readCookies).toString(), QStringLiteral("shared=from-first"));
        // Searches each regular file, as raw bytes and while the view is still alive, for the
        // cookie's value. The value is distinctive enough that a hit means the cookie was written
        // to disk.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream file(entry.path(), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
            EXPECT_EQ(content.find("from-first"), std::string::npos) << entry.path();
        }
    }

    // Without it every view has its own private profile: a cookie of one window is not seen in
    // another.
    wek::g_persistentStorage.set(false);
    // The profile is chosen while the view is built. The flag can thus go back on right after the
    // two constructors, and a failed assertion further down does not leave it off for other tests.
    auto first = newView(2);
    auto second = newView(3);
    wek::g_persistentStorage.set(true);
    EXPECT_NE(first->profile(), second->profile());
    EXPECT_TRUE(first->profile()->isOffTheRecord());
    EXPECT_TRUE(second->profile()->isOffTheRecord());
    // The first view goes on to "/read" to show that a private profile does keep a cookie from one
    // page to the next. The second view's empty result then means separation, not a lost cookie.
    ASSERT_TRUE(loadAndWait(*first, qurl(m_server.url("/set"))));
    ASSERT_TRUE(loadAndWait(*first, qurl(m_server.url("/read"))));
    EXPECT_EQ(evaluate(first->page(), readCookies).toString(), QStringLiteral("shared=from-first"));
    ASSERT_TRUE(loadAndWait(*second, qurl(m_server.url("/read"))));
    EXPECT_EQ(evaluate(second->page(), readCookies).toString(), QString());
}

// A storage folder that is not the user's own (a link to another folder, or another user's
// folder open to everybody) is not used: the view runs without persistent storage and says so,
// and what stands there keeps its owner and mode.
TEST_F(ClientWebViewTest, StorageFolderNotTheUsersOwnLeavesStorageOff) {
    const uid_t otherUser = 65534;
    struct Case {
        const char* name;
        bool needsRoot;  // only root hands a folder to another user
        // Plants the storage folder; answers the folder whose owner and mode must stay.
        std::function<std::string(const std::string& storage, const std::string& data)> plant;
    };
    const Case cases[] = {
        {"link to a folder", false,
         [](const std::string& storage, const std::string& data) {
             // The target's mode differs from the owner-only mode the client gives its own folder.
             // If the view followed the link and tightened the folder, the comparison of modes
             // below would show it.
             const std::string target = data + "elsewhere";
             EXPECT_EQ(::mkdir(target.c_str(), 0755), 0);
             EXPECT_EQ(::symlink(target.c_str(), storage.c_str()), 0);
             return target;
         }},
        {"another user's folder", true,
         [&](const std::string& storage, const std::string&) {
             EXPECT_EQ(::mkdir(storage.c_str(), 0777), 0);
             // mkdir cuts its mode by the process's umask, so 0777 under a umask of 022 gives
             // 0755. chmod sets the full mode regardless.
             EXPECT_EQ(::chmod(storage.c_str(), 0777), 0);
             EXPECT_EQ(::chown(storage.c_str(), otherUser, otherUser), 0);
             return storage;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves out this one case instead of skipping the test, so that the link case still
        // counts when the test runs as an ordinary user.
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped case %s: needs root\n", c.name);
            continue;
        }
        // The message looked for below is the same in both cases, so the lines of the previous
        // case must go first.
        m_capture.channel().clear();
        const wektest::TempDir data("storage-data");
        // The variable has to be set before storageDirectory() is asked, so that the planted
        // folder lies in this case's temporary directory. The view, declared later, is destroyed
        // before the variable and the directory.
        const wektest::ScopedVariable dataHome("XDG_DATA_HOME", data.directory());
        const std::string folder = c.plant(ClientWebView::storageDirectory(), data.path());
        // Taken after planting and before the view exists, so any difference afterwards is the
        // view's doing.
        struct stat before;
        ASSERT_EQ(::stat(folder.c_str(), &before), 0);
        auto view = newView(1);
        EXPECT_TRUE(view->profile()->isOffTheRecord());
        EXPECT_TRUE(m_capture.channel().contains("no permanent storage available"));
        struct stat after;
        ASSERT_EQ(::stat(folder.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
    }
}

// One view takes all the cookies in turn and the stored value stays between rows. A row whose
// cookie must be ignored therefore expects the value of the row before it: "other" still finds
// "secure".
TEST_F(ClientWebViewTest, SessionCookieComesOnlyFromTheSessionServer) {
    auto view = newView(1);
    struct Case {
        const char* server;
        const char* name;
        const char* domain;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/", "httpSID", "127.0.0.1", "plain", "plain"},
        {"http://127.0.0.1:8080/", "SID", "127.0.0.1", "secure", "secure"},
        {"http://127.0.0.1:8080/", "other", "127.0.0.1", "ignored", "secure"},
        // A broker's or third party's cookie of the same name is not the server's.
        {"http://127.0.0.1:8080/", "SID", "127.0.0.2", "foreign", "secure"},
        {"http://127.0.0.1:8080/", "SID", ".example.com", "foreign", "secure"},
        {"https://desk.example.com/", "SID", ".example.com", "domain", "domain"},
        {"https://desk.example.com/", "SID", "broker.example.com", "foreign", "domain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.domain);
        setServer(c.server);
        QNetworkCookie cookie(c.name, c.value);
        cookie.setDomain(QString::fromLatin1(c.domain));
        // Hands the cookie over directly, without any network, so the rows can name servers that
        // do not exist.
        view->cookieAdded(cookie);
        EXPECT_EQ(wek::SessionValues::get().cookieValue, c.expected);
    }

    // From a real page of the server; the value never reaches the log.
    setServer(m_server.url("/"));
    m_server.route("/signin.html", html("signed in", "SID=e2e-session-value; Path=/"));
    ASSERT_TRUE(loadAndWait(*view, qurl(m_server.url("/signin.html"))));
    // The engine reports a new cookie on its own schedule, which need not be before the end of the
    // load, hence the wait.
    EXPECT_TRUE(waitFor([] { return wek::SessionValues::get().cookieValue == "e2e-session-value"; }));
    EXPECT_TRUE(m_capture.channel().contains("WebView_1: Setting session information"));
    EXPECT_FALSE(m_capture.channel().contains("e2e-session-value"));
}

TEST_F(ClientWebViewTest, TitlesConsoleLinesAndFormScripts) {
    ClientWebViewFactory factory;
    // The factory is needed only while the window is being built, which is when the window gets
    // its view. It is declared before the window and so outlives it.
    ClientCanvasViewFactory::setCurrent(&factory);
    ClientGLWidget window(false);
    ClientCanvasViewFactory::setCurrent(nullptr);
    ClientWebView* view = wektest::viewOf(window);
    ASSERT_NE(view, nullptr);
    const std::string page = "WebPage_" + std::to_string(view->index());
    // Ids and names differ on purpose: a script that looked up a name as an id, or the other way
    // round, would find nothing.
    m_server.route(
        "/form.html",
        html("<input id='f' name='fn'><input id='g' name='gn'>"
             "<button id='b' name='bn' onclick='window.clicks = (window.clicks || 0) + 1'>b</button>"
             "<script>console.log('hello console');</script>"));
    const std::string url = m_server.url("/form.html");
    ASSERT_TRUE(loadAndWait(*view, qurl(url)));

    // Title of the view and of its window.
    const std::string title = url + " - Velmora Client 16.0.0";
    EXPECT_TRUE(waitFor([&] { return view->windowTitle().toStdString() == title; }));
    EXPECT_EQ(window.windowTitle().toStdString(), title);
    // The warning is read when the title is set, so it can be cleared straight after the call and
    // the title keeps it.
    wek::g_titleWarning = "No OpenGL";
    view->setDefaultWindowTitle(qurl(url));
    wek::g_titleWarning.clear();
    EXPECT_EQ(view->windowTitle().toStdString(), "No OpenGL  -  " + title);
    EXPECT_EQ(window.windowTitle().toStdString(), "No OpenGL  -  " + title);

    // The page's console.
    EXPECT_TRUE(waitFor([&] { return m_capture.channel().contains(page + ":JS:hello console"); }));
    struct ConsoleCase {
        bool jsConsole;
        std::uint64_t debugMask;
        Poco::Message::Priority priority;
        std::string line;
    };
    // With neither switch a page's line is logged at debug level. Either switch raises it to
    // information, and the component mask also puts "JS:" in front.
    const ConsoleCase consoleCases[] = {
        {false, 0, Poco::Message::PRIO_DEBUG, page + ":JS:quiet"},
        {true, 0, Poco::Message::PRIO_INFORMATION, page + ":JS:quiet"},
        {false, wek::WEK_COMP_JS, Poco::Message::PRIO_INFORMATION, "JS:" + page + ":JS:quiet"},
    };
    // A page with the view's index, so its lines carry the same "WebPage_" tag. Its console is
    // called directly, which is why the newest captured line can be compared at once without
    // waiting.
    wektest::PolicyPage probe(view->index(), view->profile(), nullptr);
    for (const ConsoleCase& c : consoleCases) {
        SCOPED_TRACE(c.line);
        wek::g_commandLine.logJavaScript = c.jsConsole;
        wek::WekLogger::m_featureDebug = c.debugMask;
        probe.console(QStringLiteral("quiet"));
        const wektest::CapturingChannel::Line last = m_capture.channel().lines().back();
        EXPECT_EQ(last.text, c.line);
        EXPECT_EQ(last.priority, c.priority);
    }
    wek::g_commandLine.logJavaScript = false;
    wek::WekLogger::m_featureDebug = 0;

    // Form scripts: values arrive unchanged, an empty focus id leaves the focus alone, a missing
    // element is left alone.
    QWebEnginePage* shown = view->page();
    // Puts the focus on a known element first. The next call passes an empty focus id, and "g"
    // must still have the focus after it.
    evaluate(shown, QStringLiteral("document.getElementById('g').focus(); true"));
    // The quote would end a script string and the backslash would start an escape if the value
    // were pasted in as it stands; both must reach the field.
    view->setJSElementValueById("f", "a'b\\c", "");
    EXPECT_EQ(evaluate(shown, QStringLiteral("document.getElementById('f').value")).toString(),
              QStringLiteral("a'b\\c"));
    EXPECT_EQ(evaluate(shown, QStringLiteral("document.activeElement.id")).toString(), QStringLiteral("g"));
    // Sets "g" through its name and moves the focus to "f" through its name. The call by id after
    // it moves the focus back, so each check sees a real change.
    view->setJSElementValueByName("gn", "by name", "fn");
    EXPECT_EQ(evaluate(shown, QStringLiteral("document.getElementById('g').value")).toString(),
              QStringLiteral("by name"));
    EXPECT_EQ(evaluate(shown, QStringLiteral("document.activeElement.id")).toString(), QStringLiteral("f"));
    view->setJSElementValueById("g", "by id", "g");
    EXPECT_EQ(evaluate(shown, QStringLiteral("document.activeElement.id")).toString(), QStringLiteral("g"));
    // Both calls press the same button, once by id and once by name, and each press adds one to
    // window.clicks.
    view->submitJSComponentById("b");
    view->submitJSComponentByName("bn");
    EXPECT_EQ(evaluate(shown, QStringLiteral("window.clicks")).toInt(), 2);
    // None of these four calls reports anything back. A script error would appear as an "Uncaught"
    // console line, which the end of the test looks for.
    view->setJSElementValueById("missing", "v", "missing-too");
    view->setJSElementValueByName("missing", "v", "missing-too");
    view->submitJSComponentById("missing");
    view->submitJSComponentByName("missing");
    // The broker address for the web client page cannot end its script string.
    view->currentPage()->setBrokerUrlInWebClient(QUrl(QStringLiteral("https://broker.example.com/a\"b;c")));
    // The quote arrives as %22, so it cannot close the string, while the semicolon is kept as it
    // is.
    EXPECT_EQ(evaluate(shown, QStringLiteral("nativeClientBrokerURL")).toString(),
              QStringLiteral("https://broker.example.com/a%22b;c"));
    EXPECT_EQ(evaluate(shown, QStringLiteral("PAGE_MAX_RETRY_SECONDS")).toInt(), 20);
    // Works as an end mark: it is run after the other scripts, so once its line is in the log
    // their errors would be there too, and finding no "Uncaught" means something.
    view->runGuardedScript(QStringLiteral("console.log('scripts done')"));
    EXPECT_TRUE(waitFor([&] { return m_capture.channel().contains(page + ":JS:scripts done"); }));
    EXPECT_FALSE(m_capture.channel().contains("Uncaught"));
}

// The binary type and the attachment header make the engine download the file instead of showing
// it. There is no page load to wait for, so the test polls the log and then the file.
TEST_F(ClientWebViewTest, DownloadsAreSavedWhereTheEngineSavesThem) {
    wektest::ProbeReply file;
    file.headers = {{"Content-Type", "application/octet-stream"},
                    {"Content-Disposition", "attachment; filename=\"report.txt\""}};
    file.body = "downloaded content";
    m_server.route("/report.txt", file);
    auto view = newView(1);
    view->loadPage(qurl(m_server.url("/report.txt")));
    EXPECT_TRUE(
        waitFor([&] { return m_capture.channel().contains("Received download request 'report.txt'"); }));
    // The folder is asked from the profile, so the check follows the engine's own setting instead
    // of assuming a path.
    const std::string saved = view->profile()->downloadPath().toStdString() + "/report.txt";
    // Compares the content, not just the presence, since the file may still be partly written. A
    // missing file reads as an empty text and is simply tried again.
    EXPECT_TRUE(waitFor([&] {
        std::ifstream in(saved, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return content == "downloaded content";
    }));
}

TEST_F(ClientWebViewTest, ReplacedPagesAndGoneViewsGetNoCallbacks) {
    auto view = newView(1);
    // False on a new view and true once a page has been loaded.
    EXPECT_FALSE(view->loadStarted());
    ASSERT_TRUE(loadAndWait(*view, qurl(m_server.url("/velmora.html"))));
    EXPECT_TRUE(view->loadStarted());

    // The page a new load replaces goes, and its pending script answer is dropped.
    QPointer<ClientWebPage> first = view->currentPage();
    bool staleAnswer = false;
    // The answer comes back through the event loop. The new load follows at once, with no turn of
    // the loop in between, so the answer is still pending when its page is replaced.
    view->runGuardedScript(QStringLiteral("1 + 1"), [&](const QVariant&) { staleAnswer = true; });
    view->loadPage(qurl(m_server.url("/velmora.html")));
    // The old page may be deleted later than the call that replaces it; the QPointer turns null
    // when that happens.
    EXPECT_TRUE(waitFor([&] { return first.isNull(); }));
    EXPECT_NE(view->currentPage(), nullptr);

    // A view that goes with answers pending.
    bool goneAnswer = false;
    view->runGuardedScript(QStringLiteral("2 + 2"), [&](const QVariant&) { goneAnswer = true; });
    // Destroys the view before the loop can deliver the answer. A callback that still ran would
    // set goneAnswer.
    view.reset();
    // Loading a page and awaiting a script answer in another view keeps the event loop busy long
    // enough for stray answers to turn up. The two flags are checked only after that.
    auto later = newView(2);
    ASSERT_TRUE(loadAndWait(*later, qurl(m_server.url("/velmora.html"))));
    bool answered = false;
    later->runGuardedScript(QStringLiteral("3 + 3"),
                            [&](const QVariant& value) { answered = value.toInt() == 6; });
    EXPECT_TRUE(waitFor([&] { return answered; }));
    EXPECT_FALSE(staleAnswer);
    EXPECT_FALSE(goneAnswer);

    // A view shown before its first load holds the engine's default page, which it deletes
    // itself; deleting the view, before or after a load, frees every page once (sanitizer build).
    auto shownEmpty = newView(3);
    shownEmpty->show();
    QCoreApplication::processEvents();
    shownEmpty.reset();
    auto shownThenLoaded = newView(4);
    shownThenLoaded->show();
    ASSERT_TRUE(loadAndWait(*shownThenLoaded, qurl(m_server.url("/velmora.html"))));
    shownThenLoaded.reset();
}

// The same view is cleaned up twice, first with the bridge running and then without, so cleanup
// must also cope with a bridge that is already down.
TEST_F(ClientWebViewTest, CleanupStopsTheNativeClientAndTheBridge) {
    auto view = newView(1);
    for (bool bridgeStarted : {true, false}) {
        SCOPED_TRACE(bridgeStarted);
        if (bridgeStarted) ASSERT_TRUE(wek::SimpleWebSocketServer::start());
        // Remembers how many lines there were, so that the second round does not find the first
        // round's messages.
        const std::size_t from = m_capture.channel().texts().size();
        view->cleanup();
        std::string lines;
        const std::vector<std::string> texts = m_capture.channel().texts();
        for (std::size_t i = from; i < texts.size(); ++i) lines += texts[i] + "\n";
        EXPECT_THAT(lines, testing::HasSubstr("WebView_1: Cleanup called"));
        EXPECT_THAT(lines, testing::HasSubstr("Stopping NativeClient"));
        // The bridge's shutdown line must appear exactly when the bridge was started; the two
        // lines above are expected in both rounds.
        EXPECT_EQ(lines.find("JsBridge: Shutting down") != std::string::npos, bridgeStarted);
        EXPECT_FALSE(wek::SimpleWebSocketServer::isRunning());
    }
}

TEST_F(ClientWebViewTest, VlmLinkIsServedByTheSchemeHandler) {
    wektest::TestCertificates certificates;
    wektest::ProbeTestServer secure(certificates.selfSignedCert(), certificates.selfSignedKey());
    secure.route("/velmora.html", html("target"));
    setServer(secure.url("/"));
    // The server's certificate is self-signed, which the engine would refuse by default.
    setCurrentSessionIgnoreSSLErrorFlag(true);
    // Starts without a user, so that an empty user after the unmarked link shows that the link's
    // "alice" was not taken over.
    setCurrentUsername("");
    auto view = newView(1);
    const std::string link = "vlm://127.0.0.1:" + std::to_string(secure.port()) + "/velmora.html?user=";
    struct Case {
        bool marked;
        const char* user;
        const char* sessionUser;
    };
    // Only the navigation the policy marked may set the link's credentials.
    const Case cases[] = {{false, "alice", ""}, {true, "bob", "bob"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        const QUrl url = qurl(link + c.user);
        // The mark is set for this exact address just before it is loaded. The unmarked link still
        // opens its page, but leaves the session's user as it was.
        if (c.marked) ClientProtocolHandler::markAcceptedNavigation(url);
        ASSERT_TRUE(loadAndWait(*view, url));
        // The view ends up on the server's own address for the page, with neither the link's
        // scheme nor its query.
        EXPECT_EQ(view->pageUrl().toString().toStdString(), secure.url("/velmora.html"));
        // The target carries no query: the link's credentials never reach the server.
        bool served = false;
        // Goes through all requests and not just the page's own, so a query sent along with any of
        // them is found as well.
        for (const wektest::ProbeRequest& request : secure.requests()) {
            EXPECT_EQ(request.target.find('?'), std::string::npos) << request.target;
            served = served || request.target == "/velmora.html";
        }
        EXPECT_TRUE(served);
        EXPECT_EQ(getSessionUser(), c.sessionUser);
    }
    EXPECT_TRUE(m_capture.channel().contains("ClientProtocolHandler called for 'vlm'"));
    // Neither setting is reset by name in TearDown, so the test puts both back itself.
    setCurrentSessionIgnoreSSLErrorFlag(false);
    setCurrentUsername("");
}

}  // namespace
