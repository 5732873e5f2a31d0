// NativeClientCtrlReceiveThread.cpp

#include "NativeClientCtrlReceiveThread.h"

#include "NativeClientJSONDataFrameEvent.h"
#include "NativeClientScreenSessionFinishedEvent.h"
#include "NativeClientSender.h"
#include "NativeClientThreadOwner.h"
#include "Poco/Exception.h"
#include "WekLogger.h"
#include "WekMessage.h"
#include "WekWebSocket.h"

namespace wek {

namespace {

// Description of every received control message.
const char* const kReceivedDescription = "Received";
// Screen index of events about the whole server connection.
constexpr int kWholeConnection = -1;

}  // namespace

NativeClientCtrlReceiveThread::NativeClientCtrlReceiveThread(NativeClientThreadOwner* proxy,
                                                             const std::string& suffix, ControlSource source)
    : NativeClientBaseReceiveThread(false), m_proxy(proxy), m_source(source) {
    setName(proxy->getOwnerName() + suffix);
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": created");
}

NativeClientCtrlReceiveThread::~NativeClientCtrlReceiveThread() {
    try {
        if (isStarted()) WekReceiveThread::stopThread();
    } catch (...) {
    }
}

bool NativeClientCtrlReceiveThread::addSocket(WekWebSocket* socket) {
    if (!NativeClientBaseReceiveThread::addSocket(socket)) return false;
    try {
        socket->setSendTimeout(NativeClientSenderThread::kSendTimeoutMs);
    } catch (const Poco::Exception& e) {
        // A socket that is already gone: the receive loop will find out and end.
        WEK_LOG(WEK_LOG_ERROR, m_name << ": caught exception on socket '" << e.message() << "'");
    }
    return true;
}

void NativeClientCtrlReceiveThread::handleFrame(char*& buffer, int /*length*/) {
    // The text ends at its first NUL (the wrapper terminated the frame).
    const WekMessage message{std::string(buffer)};
    m_proxy->postToOwner(new NativeClientJSONDataFrameEvent(message, kReceivedDescription, m_source));
}

void NativeClientCtrlReceiveThread::sendControlingThreadShutdown() {
    m_proxy->markOwnerStopping();
}

void NativeClientCtrlReceiveThread::sendThreadIsShutdown() {
    m_proxy->postToOwner(new NativeClientScreenSessionFinishedEvent("", kWholeConnection));
}

}  // namespace wek
