// UsbForwardingFixture.h
//
// USB forwarding of the native client end to end: the in-process test server (its USB messages
// through TestServerUsb), a page on the js-bridge played by a test peer that records every message
// it receives (the 325 lists among them), the native client handing the page over to a real server
// proxy, and a scripted stand-in of the USB proxy program on a port of the test's own. The stand-in
// answers from a device table the test fills: address -> state. The polling interval is short
// unless the test keeps the real one. The client's lookups of the USB programs by name see only
// this test's processes (OwnProcessTable.h), so that a program of that name another user or test
// runs changes nothing. Everything is put back after each test.

#ifndef VELMORA_TEST_USBFORWARDINGFIXTURE_H
#define VELMORA_TEST_USBFORWARDINGFIXTURE_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeSession.h"
#include "NativeClientClipboardValues.h"
#include "NativeClientServerProxy.h"
#include "NativeClientVHSupport.h"
#include "NativeClientVHThread.h"
#include "NativeClientWebSocketEvent.h"
#include "OwnProcessTable.h"
#include "Poco/JSON/Parser.h"
#include "ScriptedVHProxy.h"
#include "ServerConnectionFixture.h"
#include "ShortTimeoutConfig.h"
#include "TestServerUsb.h"
#include "ThreadTestSupport.h"
#include "VHGlobalUsbEntryList.h"
#include "VHSettings.h"
#include "VHWComm.h"
#include "WebSocketTestPeer.h"
#include "WekThread.h"

namespace wektest {

// Generous limit of a wait; only a hang reaches it.
constexpr int kUsbWaitMs = 20000;
// The polling interval of the tests that do not keep the real one.
constexpr int kTestPollMs = 30;

class UsbForwardingTest : public ServerConnectionFixture {
protected:
    void SetUp() override {
        m_processTable.reset(new ScopedOwnProcessTable);
        m_config.reset(new ShortTimeoutConfig(extraConfig()));
        resetProcessValues();
        m_previousFactory = wek::NativeClientServerProxy::setSessionFactory(m_sessions.factory());
        m_vhproxy.reset(new ScriptedVHProxy);
        m_vhproxy->setScript([this](const std::string& request) { return answer(request); });
        wek::VHWComm::setPort(m_vhproxy->port());
        // A loaded machine may answer slowly; a test of a mute program sets the real bound.
        wek::VHWComm::setReplyTimeoutMs(kUsbWaitMs);
        wek::NativeClientVHSupport::setPollIntervalForTest(kTestPollMs);
        wek::NativeClient::setServer("127.0.0.1");
        wek::NativeClient::getInstance()->startThread(-1);
    }
    void TearDown() override {
        wek::NativeClientVHSupport::stop();
        wek::NativeClient::destroyInstance();
        wek::NativeClientServerProxy::setSessionFactory(m_previousFactory);
        m_vhproxy.reset();
        wek::VHWComm::setPort(wek::VHWComm::kDefaultPort);
        wek::VHWComm::setReplyTimeoutMs(wek::VHWComm::kReplyTimeoutMs);
        wek::NativeClientVHSupport::setPollIntervalForTest(0);
        resetProcessValues();
        ServerConnectionFixture::TearDown();
        m_config.reset();
        m_processTable.reset();
    }
    // More settings for a test's configuration (elements inside <Client>).
    virtual std::string extraConfig() { return std::string(); }

    static void resetProcessValues() {
        wek::NativeClient::m_serverParams.reset();
        wek::NativeClient::m_errorCode = 0;
        wek::resetClipboardValues();
        wek::NativeClientVHSupport::resetForTest();
        wek::g_bVirtualHereCurrentlyEnabled = false;
    }

    // USB forwarding on, the polling thread started with the program marked running (the
    // scripted stand-in answers in its place).
    void startPolling() {
        wek::g_bVirtualHereCurrentlyEnabled = true;
        wek::NativeClientVHSupport::s_vhProxyRunning = true;
        wek::NativeClientVHSupport::start();
        wek::NativeClientVHSupport::s_vhProxyRunning = true;
    }

    // --- The scripted USB proxy program ---------------------------------------------------------
    // Sets a device's state (added when new); -1 removes it.
    void setDevice(const std::string& address, int state) {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        if (state < 0)
            m_devices.erase(address);
        else
            m_devices[address] = state;
    }
    // Replaces the answer to list requests (324) with a fixed text; empty restores the table.
    void setListReply(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        m_listReply = text;
    }
    std::string deviceArray() {
        std::string list = "[";
        for (const auto& device : m_devices)
            list += std::string(list.size() > 1 ? "," : "") + "{\"VHDevAddress\":\"" + device.first +
                    "\",\"VHDevProductId\":1,\"VHDevVendorId\":2,\"VHDevPath\":\"/p/" + device.first +
                    "\",\"VHDevPrettyName\":\"Device " + device.first +
                    "\",\"VHDevState\":" + std::to_string(device.second) + ",\"VHDevEnabled\":1}";
        return list + "]";
    }
    // The answers of the stand-in: status (328), list (324), bind and release (326, 327; they
    // change the device's state to bound or exported unless `m_refuse`), tunnel notices.
    std::string answer(const std::string& request) {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        if (has(request, "\"type\":328"))
            return std::string("{\"type\":328,\"VHSvrRunning\":") + (m_serverRunning ? "1" : "0") +
                   ",\"VHSvrService\":0,\"VHSvrName\":\"Linux-test\",\"VHProxyVersion\":\"16.0.0\"}";
        if (has(request, "\"type\":324")) {
            if (!m_listReply.empty()) return m_listReply;
            return "{\"type\":324,\"VHErrType\":0,\"VHErrCode\":0,\"VHErrMsg\":\"\",\"VHDevList\":" +
                   deviceArray() + "}";
        }
        const bool bind = has(request, "\"type\":326");
        if (bind || has(request, "\"type\":327")) {
            if (m_refuse) return "{\"type\":327,\"VHErrCode\":5,\"VHErrMsg\":\"device busy\"}";
            const std::string address = fieldOf(request, "VHDevAddress");
            if (m_devices.count(address)) m_devices[address] = bind ? 2 : 1;
            return std::string("{\"type\":") + (bind ? "326" : "327") +
                   ",\"VHErrType\":0,\"VHErrCode\":0,\"VHErrMsg\":\"\",\"VHDevList\":" + deviceArray() + "}";
        }
        return "{\"type\":0}";
    }
    static std::string fieldOf(const std::string& json, const std::string& key) {
        try {
            Poco::JSON::Object::Ptr object =
                Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();
            return object->has(key) ? object->getValue<std::string>(key) : std::string();
        } catch (const std::exception&) {
            return std::string();
        }
    }
    static bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    // --- The page --------------------------------------------------------------------------------
    // Hands a new page connection over (the server must run); returns the page's number.
    int handOver(const std::string& clientId = "client-1") {
        auto* socket = new wek::WekWebSocket(m_peer->connect(), false, false, "page");
        const int page = m_pages++;
        wek::NativeClient::useCurrentNonce(wek::NativeClient::updateCurrentNonce(), false, "");
        wek::NativeClient::getInstance()->addEvent(new wek::NativeClientWebSocketEvent(socket, clientId));
        return page;
    }
    // Reads the page until `done` holds for what it received (or the limit runs out); the messages
    // it received so far.
    const std::vector<std::string>& readPageUntil(int page, const std::function<bool()>& done,
                                                  int limitMs = kUsbWaitMs) {
        const long long end = steadyMs() + static_cast<long long>(limitMs) * waitScale();
        while (!done() && steadyMs() < end) {
            std::string payload;
            const int got = m_peer->receiveUntilEnd(payload, 100, page);
            if (got == 0) continue;
            if (got < 0) break;
            m_pageMessages.push_back(payload);
        }
        return m_pageMessages;
    }
    // The page's messages of a type.
    std::vector<std::string> pageOf(int type) const {
        std::vector<std::string> found;
        for (const std::string& m : m_pageMessages)
            if (has(m, "\"type\":" + std::to_string(type))) found.push_back(m);
        return found;
    }
    // Reads the page until it has `n` device lists (325 with "VHDevList") more than now.
    bool waitLists(int page, int n) {
        const std::size_t want = deviceLists().size() + static_cast<std::size_t>(n);
        readPageUntil(page, [&] { return deviceLists().size() >= want; });
        return deviceLists().size() >= want;
    }
    std::vector<std::string> deviceLists() const {
        std::vector<std::string> found;
        for (const std::string& m : pageOf(kUsbDeviceList))
            if (has(m, "\"VHDevList\"")) found.push_back(m);
        return found;
    }
    // The addresses of a 325 list, in order.
    static std::vector<std::string> addressesOf(const std::string& list) {
        std::vector<std::string> addresses;
        Poco::JSON::Object::Ptr object = Poco::JSON::Parser().parse(list).extract<Poco::JSON::Object::Ptr>();
        Poco::JSON::Array::Ptr devices = object->getArray("VHDevList");
        for (unsigned i = 0; devices && i < devices->size(); ++i)
            addresses.push_back(devices->getObject(i)->getValue<std::string>("VHDevAddress"));
        return addresses;
    }

    // --- Logs --------------------------------------------------------------------------------------
    int count(const std::string& part) { return static_cast<int>(linesWith(part).size()); }
    bool waitLine(const std::string& part, int times = 1) {
        return eventually(kUsbWaitMs, [&] { return count(part) >= times; });
    }
    // The server's "frame" records of the client's USB messages, as "<type>" texts in order.
    std::vector<int> usbTypesFromClient() {
        std::vector<int> types;
        for (const std::string& text : usbMessagesFromClient(*m_server))
            types.push_back(std::stoi(fieldOf(text, "type")));
        return types;
    }
    static int pollingThreads() {
        int n = 0;
        for (const std::string& name : wek::WekThread::activeThreadNames())
            if (name == wek::NativeClientVHThread::kThreadName) ++n;
        return n;
    }
    // Starts the server, hands a page over and waits until the page has its first device list.
    int connectAndList() {
        startServer();
        const int page = handOver();
        EXPECT_TRUE(waitLists(page, 1));
        return page;
    }

    std::unique_ptr<ScopedOwnProcessTable> m_processTable;
    std::unique_ptr<ShortTimeoutConfig> m_config;
    SessionRecorder m_sessions;
    wek::NativeClientSessionFactory m_previousFactory;
    std::unique_ptr<ScriptedVHProxy> m_vhproxy;
    std::unique_ptr<WebSocketTestPeer> m_peer{new WebSocketTestPeer};
    int m_pages = 0;
    std::vector<std::string> m_pageMessages;

    std::mutex m_devicesMutex;
    std::map<std::string, int> m_devices;
    std::string m_listReply;
    std::atomic<bool> m_serverRunning{true};
    std::atomic<bool> m_refuse{false};
};

}  // namespace wektest

#endif  // VELMORA_TEST_USBFORWARDINGFIXTURE_H
