// USB forwarding in the native client end to end: device polling, the USB messages between
// page, server, client and the USB proxy program, the server's allow list, registration of the
// server proxy, the relaunch policy and the end of the polling thread.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "NativeClientVHThread.h"
#include "TestTempDir.h"
#include "UsbForwardingFixture.h"
#include "VHWComm.h"
#include "WekOSCmd.h"

namespace wektest {
namespace {

// --- Polling -------------------------------------------------------------------------------------

TEST_F(UsbForwardingTest, WithoutAProxyTicksSendNothingThenEveryTickListsForThePage) {
    setDevice("1-1", 1);
    startPolling();
    ASSERT_TRUE(waitLine("Client not connected to server at the moment", 3));
    // Nothing is asked of the program (a status query may come from the launch's look for a running one).
    EXPECT_EQ(0, m_vhproxy->countRequests("\"type\":324"));

    const int page = connectAndList();
    ASSERT_TRUE(waitLists(page, 2));
    for (const std::string& list : deviceLists()) {
        Poco::JSON::Object::Ptr object = Poco::JSON::Parser().parse(list).extract<Poco::JSON::Object::Ptr>();
        EXPECT_EQ(325, object->getValue<int>("type"));
        EXPECT_EQ(0, object->getValue<int>("VHErrCode"));
        EXPECT_EQ(0, object->getValue<int>("VHErrType"));
        EXPECT_EQ("", object->getValue<std::string>("VHErrMsg"));
        EXPECT_EQ(std::vector<std::string>{"1-1"}, addressesOf(list));
        EXPECT_EQ(5u, object->size()) << list;
    }
    EXPECT_EQ(1, count("Initial device list: "));
    // No server name yet: lists go, no bind or release request does.
    EXPECT_TRUE(usbMessagesFromClient(*m_server, kUsbConnectDevice).empty());
}

TEST_F(UsbForwardingTest, BindAndReleaseRequestsGoOutOnTheFifthTicksOnceTheServerNameIsKnown) {
    setDevice("1-1", 3);  // bind requested
    setDevice("1-2", 4);  // release requested
    startPolling();
    const int page = connectAndList();
    // Lists flow, but without a server name nothing is asked of the server.
    ASSERT_TRUE(waitLists(page, 6));
    EXPECT_TRUE(usbMessagesFromClient(*m_server, kUsbConnectDevice).empty());
    EXPECT_TRUE(usbMessagesFromClient(*m_server, kUsbDisconnectDevice).empty());

    // A page request for an unknown address fills the server name (and warns).
    ASSERT_TRUE(sendUsbRequest(*m_server, kUsbConnectDevice, "9-9"));
    ASSERT_TRUE(waitLine("NativeClientVHSupport: VH entry not found for address 9-9"));
    ASSERT_TRUE(waitUsbMessages(*m_server, kUsbConnectDevice, 1, kUsbWaitMs));
    ASSERT_TRUE(waitUsbMessages(*m_server, kUsbDisconnectDevice, 1, kUsbWaitMs));
    const std::vector<std::string> usb = usbMessagesFromClient(*m_server);
    ASSERT_GE(usb.size(), 2u);
    // One tick: the bind request, then the release request.
    std::size_t bind = usb.size();
    std::size_t release = usb.size();
    for (std::size_t i = 0; i < usb.size(); ++i) {
        if (bind == usb.size() && fieldOf(usb[i], "type") == "326") bind = i;
        if (release == usb.size() && fieldOf(usb[i], "type") == "327") release = i;
    }
    ASSERT_LT(bind, usb.size());
    ASSERT_LT(release, usb.size());
    EXPECT_LT(bind, release);
    EXPECT_EQ("1-1", fieldOf(usb[bind], "VHDevAddress"));
    EXPECT_EQ("Device 1-1", fieldOf(usb[bind], "VHDevPrettyName"));
    EXPECT_EQ("Linux-test", fieldOf(usb[bind], "VHSvrName"));
    EXPECT_EQ("1-2", fieldOf(usb[release], "VHDevAddress"));
    EXPECT_TRUE(waitLine("Sending vh request"));
}

TEST_F(UsbForwardingTest, UnreadableListRepliesAreUnsuccessfulTicksAndPollingGoesOn) {
    setDevice("1-1", 1);
    startPolling();
    const int page = connectAndList();
    ASSERT_EQ(1, wek::VHGlobalUsbEntryList::getCount());
    const std::string head = "{\"type\":324,\"VHErrType\":0,\"VHErrCode\":0,\"VHErrMsg\":\"\",\"VHDevList\":";
    const std::vector<std::string> replies = {
        "this is no JSON",
        head + "5}",
        head + "{\"a\":1}}",
        head + "[{\"VHDevAddress\":\"1-1\",\"VHDevState\":1},{\"VHDevAddress\":\"2-2\",\"VHDevPath\":null}]}",
        head + "[{\"VHDevAddress\":\"2-2\",\"VHDevPrettyName\":null}]}",
        head + "[7]}",
    };
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply);
        const int before = count("requestDeviceList() unsuccessful");
        setListReply(reply);
        ASSERT_TRUE(waitLine("requestDeviceList() unsuccessful", before + 2));
        EXPECT_EQ(1, wek::VHGlobalUsbEntryList::getCount());
        EXPECT_TRUE(wek::g_bVirtualHereCurrentlyEnabled.load());
    }
    // Polling went on: a good reply is listed again.
    setDevice("1-2", 1);
    setListReply("");
    ASSERT_TRUE(waitLists(page, 2));
    EXPECT_EQ((std::vector<std::string>{"1-1", "1-2"}), addressesOf(deviceLists().back()));
    EXPECT_EQ(2, wek::VHGlobalUsbEntryList::getCount());
}

TEST_F(UsbForwardingTest, ErrorTypesAndCodesOfListReplies) {
    startPolling();
    const int page = connectAndList();
    // Code 23: the server's VirtualHere client is asked to connect, no list that tick.
    const int before = static_cast<int>(usbMessagesFromClient(*m_server, kUsbForceBind).size());
    setListReply("{\"type\":324,\"VHErrType\":0,\"VHErrCode\":23,\"VHErrMsg\":\"\"}");
    ASSERT_TRUE(waitLine("requestDeviceList(): Client disconnected"));
    ASSERT_TRUE(waitUsbMessages(*m_server, kUsbForceBind, before + 1, kUsbWaitMs));
    EXPECT_EQ("", fieldOf(usbMessagesFromClient(*m_server, kUsbForceBind).back(), "VHSvrName"));

    // Types 2 and 4 reach the page as received; 3 nothing, and the request still succeeded.
    struct Case {
        int type;
        bool toPage;
        const char* line;
    };
    for (const Case& c : {Case{2, true, "Error: (7) broken 2"}, Case{4, true, "Error: (7) broken 4"},
                          Case{3, false, nullptr}}) {
        SCOPED_TRACE(c.type);
        const std::string msg = "broken " + std::to_string(c.type);
        const std::string reply = "{\"type\":324,\"VHErrType\":" + std::to_string(c.type) +
                                  ",\"VHErrCode\":7,\"VHErrMsg\":\"" + msg + "\"}";
        setListReply(reply);
        if (c.toPage) {
            readPageUntil(page, [&] {
                for (const std::string& m : m_pageMessages)
                    if (has(m, msg)) return true;
                return false;
            });
            EXPECT_TRUE(waitLine(c.line));
        } else {
            const int requests = m_vhproxy->countRequests("\"type\":324");
            ASSERT_TRUE(m_vhproxy->waitRequests("\"type\":324", requests + 3, kUsbWaitMs));
            readPageUntil(
                page, [] { return false; }, 200);
            for (const std::string& m : m_pageMessages) EXPECT_FALSE(has(m, msg));
            EXPECT_EQ(0, count("requestDeviceList() unsuccessful"));
        }
    }
    // "SrvShowAllUSBDevs" non-zero lists the disabled devices too.
    setListReply("");
    setDevice("mouse-1", 1);
    setDevice("kbd-2", 1);
    ASSERT_TRUE(m_server->command("{\"type\":101,\"SrvAllowedUSBDevs\":\"mouse\"}"));
    ASSERT_TRUE(eventually(kUsbWaitMs, [&] {
        waitLists(page, 1);
        return addressesOf(deviceLists().back()) == std::vector<std::string>{"mouse-1"};
    }));
    ASSERT_TRUE(m_server->command("{\"type\":101,\"SrvShowAllUSBDevs\":1}"));
    ASSERT_TRUE(eventually(kUsbWaitMs, [&] {
        waitLists(page, 1);
        return addressesOf(deviceLists().back()) == std::vector<std::string>{"kbd-2", "mouse-1"};
    }));
    EXPECT_TRUE(has(deviceLists().back(), "\"VHDevEnabled\":0"));
}

// --- USB messages --------------------------------------------------------------------------------

TEST_F(UsbForwardingTest, AcceptedBindNotifiesTheServerThenAnswersThePageThenTellsTheServer) {
    setDevice("1-1", 1);
    startPolling();
    const int page = connectAndList();
    ASSERT_TRUE(sendUsbRequest(*m_server, kUsbConnectDevice, "1-1"));
    ASSERT_TRUE(waitUsbMessages(*m_server, kUsbConnectDevice, 1, kUsbWaitMs));
    readPageUntil(page, [&] { return !pageOf(kUsbConnectDevice).empty(); });

    std::vector<int> types = usbTypesFromClient();
    // The first change of the list asks the server's VirtualHere client to connect once (330).
    types.erase(std::remove(types.begin(), types.end(), kUsbForceBind), types.end());
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(kUsbDeviceConnected, types[0]);
    EXPECT_EQ(kUsbConnectDevice, types[1]);
    const std::string told = usbMessagesFromClient(*m_server, kUsbConnectDevice).front();
    EXPECT_EQ("1-1", fieldOf(told, "VHDevAddress"));
    EXPECT_EQ("Device 1-1", fieldOf(told, "VHDevPrettyName"));
    EXPECT_EQ("Linux-test", fieldOf(told, "VHSvrName"));
    // The page got the program's reply, showing the device bound.
    ASSERT_EQ(1u, pageOf(kUsbConnectDevice).size());
    EXPECT_TRUE(has(pageOf(kUsbConnectDevice).front(), "\"VHDevState\":2"));
    // The page's answer was written before the server's 326 was queued.
    const auto lines = m_capture.channel().lines();
    std::size_t pageAt = lines.size();
    std::size_t serverAt = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (pageAt == lines.size() && has(lines[i].text, "Updating WebClient")) pageAt = i;
        if (serverAt == lines.size() && has(lines[i].text, "Updating server: {")) serverAt = i;
    }
    EXPECT_LT(pageAt, serverAt);
}

TEST_F(UsbForwardingTest, RequestsThatGoNowhere) {
    setDevice("1-1", 2);
    startPolling();
    const int page = connectAndList();
    const std::size_t requestsBefore = m_vhproxy->requests().size();

    // Without address: the critical line, nothing reaches the program.
    ASSERT_TRUE(m_server->command("{\"type\":326}"));
    ASSERT_TRUE(waitLine("NativeClientVHSupport: WEK_MSG_VH_DEV_ADDRESS value missing, "));
    // Server not running: no name, nothing else.
    m_serverRunning = false;
    ASSERT_TRUE(sendUsbRequest(*m_server, kUsbConnectDevice, "1-1"));
    ASSERT_TRUE(waitLine("NativeClientVHSupport: VirtualHere server not running"));
    m_serverRunning = true;
    // A refused release: one error line, nothing to the page or the server.
    m_refuse = true;
    ASSERT_TRUE(sendUsbRequest(*m_server, kUsbDisconnectDevice, "1-1"));
    ASSERT_TRUE(waitLine("NativeClientVHSupport: Error disconnecting VH device: device busy"));
    EXPECT_EQ(1, count("Error disconnecting VH device"));
    readPageUntil(
        page, [] { return false; }, 200);
    EXPECT_TRUE(pageOf(kUsbDisconnectDevice).empty());
    EXPECT_TRUE(usbMessagesFromClient(*m_server, kUsbDisconnectDevice).empty());
    for (const std::string& request : m_vhproxy->requests())
        if (has(request, "\"type\":326")) ADD_FAILURE() << "reached the program: " << request;
    EXPECT_GT(m_vhproxy->requests().size(), requestsBefore);

    // Types the handler does not take.
    wek::WekMessage other(329);
    EXPECT_FALSE(wek::NativeClientVHSupport::processVHMessage(other));
    EXPECT_EQ(1, count("NativeClientVHSupport: Request type 329 not handled"));
}

// --- The server's allow list ------------------------------------------------------------------

TEST_F(UsbForwardingTest, AllowListArrivingLateAndANewServersOwnListApplyAtTheNextTick) {
    setDevice("mouse-1", 1);
    setDevice("kbd-2", 1);
    startPolling();
    const int page = connectAndList();
    ASSERT_TRUE(waitLists(page, 3));
    EXPECT_EQ((std::vector<std::string>{"kbd-2", "mouse-1"}), addressesOf(deviceLists().back()));

    // Several ticks later the server's list arrives: the listed devices are tagged anew.
    ASSERT_TRUE(m_server->command("{\"type\":101,\"SrvAllowedUSBDevs\":\"mouse\",\"SrvShowAllUSBDevs\":0}"));
    ASSERT_TRUE(eventually(kUsbWaitMs, [&] {
        waitLists(page, 1);
        return addressesOf(deviceLists().back()) == std::vector<std::string>{"mouse-1"};
    }));

    // A second server (a new connection) starts without the first one's list and takes its own.
    ASSERT_TRUE(m_server->command("CLOSE"));
    ASSERT_TRUE(waitLine(": Connection to server 127.0.0.1 terminated"));
    m_pageMessages.clear();
    const int second = handOver("client-2");
    ASSERT_TRUE(waitLists(second, 1));
    EXPECT_EQ((std::vector<std::string>{"kbd-2", "mouse-1"}), addressesOf(deviceLists().back()));
    ASSERT_TRUE(m_server->command("{\"type\":101,\"SrvAllowedUSBDevs\":\" kbd ,\"}"));
    ASSERT_TRUE(eventually(kUsbWaitMs, [&] {
        waitLists(second, 1);
        return addressesOf(deviceLists().back()) == std::vector<std::string>{"kbd-2"};
    }));
}

// --- Registration --------------------------------------------------------------------------------

TEST(UsbRegistration, OnlyTheOwnRegistrationIsUndoneAndSendersWithoutAProxySayWhy) {
    ScopedCaptureLogger capture("trace");
    auto lines = [&](const std::string& part) {
        int n = 0;
        for (const auto& line : capture.channel().lines())
            if (line.text.find(part) != std::string::npos) ++n;
        return n;
    };
    wek::NativeClientVHSupport::resetForTest();
    {
        std::unique_ptr<wek::NativeClientServerProxy> first(new wek::NativeClientServerProxy("127.0.0.1"));
        wek::NativeClientVHSupport::m_iterationCount = 7;
        wek::NativeClientVHSupport::m_connectRequested = true;
        std::unique_ptr<wek::NativeClientServerProxy> second(new wek::NativeClientServerProxy("127.0.0.1"));
        EXPECT_EQ(1,
                  lines("NativeClientVHSupport: RegisterServerProxy, previous instance might not have been "
                        "unregistered"));
        EXPECT_EQ(0u, wek::NativeClientVHSupport::m_iterationCount.load());
        EXPECT_FALSE(wek::NativeClientVHSupport::m_connectRequested);

        // The old proxy goes: the new one stays registered and is the one used.
        first.reset();
        wek::NativeClientVHSupport::sendVHRequest(wek::RyxCSCom::VH_CONNECT_DEVICE, "1-1", "Device",
                                                  "Bind request");
        EXPECT_EQ(1, lines(second->getName() + ": Server ctrl send not initialized"));
        EXPECT_EQ(0, lines("Can't update server, not connected"));
    }
    wek::NativeClientVHSupport::sendVHRequest(wek::RyxCSCom::VH_CONNECT_DEVICE, "1-1", "Device",
                                              "Bind request");
    EXPECT_EQ(1, lines("Can't update server, not connected"));
    wek::NativeClientVHSupport::sendRequestToServer("{\"type\":330}");
    EXPECT_EQ(1, lines("Updating server: msg '{\"type\":330}'"));
    EXPECT_EQ(2, lines("Can't update server, not connected"));
    wek::NativeClientVHSupport::sendErrorWebClient("x");
    EXPECT_EQ(1, lines("Can't update WebClient, not connected"));
    wek::NativeClientVHSupport::resetForTest();
}

TEST(UsbPollingTick, ProgramDownFromTheStartIsLoggedAtTicks10And30And50And70) {
    // The client looks for the program by name: only this test's processes count, and it runs none.
    ScopedOwnProcessTable ownProcesses;
    ScopedCaptureLogger capture("trace");
    wek::NativeClientVHSupport::resetForTest();
    wek::g_bVirtualHereCurrentlyEnabled = true;
    std::vector<int> logged;
    std::size_t seen = 0;
    for (int tick = 1; tick <= 75; ++tick) {
        wek::NativeClientVHSupport::pollTick(static_cast<std::uint64_t>(tick));
        std::size_t now = 0;
        for (const auto& line : capture.channel().lines())
            if (line.text.find("VHProxy is currently not connected") != std::string::npos) ++now;
        if (now > seen) logged.push_back(tick);
        seen = now;
    }
    EXPECT_EQ((std::vector<int>{10, 30, 50, 70}), logged);
    EXPECT_EQ(75u, wek::NativeClientVHSupport::m_iterationCount.load());
    wek::g_bVirtualHereCurrentlyEnabled = false;
    wek::NativeClientVHSupport::resetForTest();
}

// --- Relaunch policy -----------------------------------------------------------------------------

// A program directory whose "vhproxy" starts and ends at once without ever answering.
class MuteProgramDir {
public:
    MuteProgramDir() : m_previous(wek::gAppPath) {
        const std::string program = m_dir.file("vhproxy");
        std::ofstream(program) << "#!/bin/sh\nexit 0\n";
        ::chmod(program.c_str(), 0700);
        wek::gAppPath = m_dir.path();
    }
    ~MuteProgramDir() { wek::gAppPath = m_previous; }

private:
    TempDir m_dir;
    std::string m_previous;
};

TEST_F(UsbForwardingTest, AProgramThatStopsAnsweringIsRelaunchedTwiceThenGivenUp) {
    MuteProgramDir programs;
    setDevice("1-1", 1);
    startPolling();
    const int page = connectAndList();
    // The program stops answering; every relaunched one is mute too.
    m_vhproxy.reset();
    ASSERT_TRUE(waitLine("Not restarting vhproxy, tried it 3 times"));
    EXPECT_EQ(2, count("Trying to relaunch vhproxy"));
    ASSERT_TRUE(waitLine("Service vhproxy stopped, disabling VirtualHere support."));
    // The line comes as forwarding is turned off, from the polling thread.
    EXPECT_TRUE(eventually(kUsbWaitMs, [] { return !wek::g_bVirtualHereCurrentlyEnabled.load(); }));
    readPageUntil(page, [&] {
        for (const std::string& m : pageOf(kUsbDeviceList))
            if (has(m, "999")) return true;
        return false;
    });
    std::vector<std::string> errors;
    for (const std::string& m : pageOf(kUsbDeviceList))
        if (!has(m, "VHDevList")) errors.push_back(m);
    ASSERT_EQ(1u, errors.size());
    Poco::JSON::Object::Ptr error = Poco::JSON::Parser().parse(errors[0]).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(4, error->getValue<int>("VHErrType"));
    EXPECT_EQ(999, error->getValue<int>("VHErrCode"));
    EXPECT_EQ("Internal error occured.  Please restart the client to reenable USB support.",
              error->getValue<std::string>("VHErrMsg"));
    EXPECT_EQ(4u, error->size());

    // USB messages are no longer handed on, and nothing relaunches again.
    const int handled = count("Received vh message");
    ASSERT_TRUE(sendUsbRequest(*m_server, kUsbListDevices));
    ASSERT_TRUE(waitLine("Received VirtualHere control message VH_LIST_DEVICES"));
    EXPECT_EQ(handled, count("Received vh message"));
    EXPECT_EQ(2, count("Trying to relaunch vhproxy"));
    wek::NativeClientVHSupport::stop();
    // Every started program was reaped.
    EXPECT_TRUE(eventually(kUsbWaitMs, [] { return ::waitpid(-1, nullptr, WNOHANG) < 0; }));
}

// --- Concurrency and the end -----------------------------------------------------------------------

TEST_F(UsbForwardingTest, RequestsAndTheProxysEndDuringATickWaitForItAndStopEndsAMuteTick) {
    setDevice("1-1", 1);
    startPolling();
    connectAndList();
    // The program holds the next list request until the test opens the gate: a tick is in
    // progress (the client waits for the reply as long as the test may take).
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = false;
    bool held = false;
    m_vhproxy->setScript([&](const std::string& request) -> std::string {
        if (has(request, "\"type\":324")) {
            std::unique_lock<std::mutex> lock(gateMutex);
            held = true;
            gateChanged.notify_all();
            gateChanged.wait(lock, [&] { return gateOpen; });
        }
        return answer(request);
    });
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::milliseconds(kUsbWaitMs), [&] { return held; }));
    }
    // A page request and the proxy's end arrive during the tick; both wait for it.
    ASSERT_TRUE(sendUsbRequest(*m_server, kUsbConnectDevice, "1-1"));
    ASSERT_TRUE(waitLine("Received VirtualHere control message VH_CONNECT_DEVICE"));
    ASSERT_TRUE(m_server->command("CLOSE"));
    // The request's handling (from the server name query on) waits for the tick.
    EXPECT_EQ(0, count(": Current VirtualHere server name: "));
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        gateOpen = true;
    }
    gateChanged.notify_all();
    ASSERT_TRUE(waitLine("NativeClientVHSupport: Current VirtualHere server name: Linux-test"));
    ASSERT_TRUE(waitLine(": Connection to server 127.0.0.1 terminated"));
    ASSERT_TRUE(waitLine("Client not connected to server at the moment"));
    wek::VHWComm::setReplyTimeoutMs(wek::VHWComm::kReplyTimeoutMs);

    // Quit while the program is mute: the tick ends by the channel's reply bound, the polling
    // thread ends and is gone.
    m_vhproxy->setScript([](const std::string&) { return std::string(ScriptedVHProxy::kMute); });
    const int lists = m_vhproxy->countRequests("\"type\":324");
    handOver("client-2");
    ASSERT_TRUE(m_vhproxy->waitRequests("\"type\":324", lists + 1, kUsbWaitMs));
    wek::NativeClientVHSupport::stop();
    EXPECT_EQ(0, pollingThreads());
    EXPECT_EQ(nullptr, wek::g_nativeClientVHThread);
}

TEST_F(UsbForwardingTest, LifeCycleCallsInAnyOrderAndTheTunnelNotice) {
    // Not enabled: no thread.
    wek::NativeClientVHSupport::start();
    EXPECT_EQ(0, pollingThreads());
    wek::NativeClientVHSupport::stop();
    startPolling();
    wek::NativeClientVHSupport::start();
    EXPECT_EQ(1, pollingThreads());
    wek::NativeClientVHSupport::setTunnelEstablished();
    EXPECT_EQ(1, m_vhproxy->countRequests("\"type\":334"));
    EXPECT_EQ(1, count("NativeClientVHSupport: Signaled tunnel has started"));
    wek::NativeClientVHSupport::stop();
    wek::NativeClientVHSupport::stop();
    EXPECT_EQ(0, pollingThreads());
}

}  // namespace
}  // namespace wektest
