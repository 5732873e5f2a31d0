// NativeClientSender.cpp

#include "NativeClientSender.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "NativeClientBaseEvent.h"
#include "NativeClientDataFrameEvent.h"
#include "NativeClientErrorEvent.h"
#include "NativeClientSocketFailEvent.h"
#include "NativeClientThreadOwner.h"
#include "Poco/Exception.h"
#include "WekCheckpointFiles.h"
#include "WekClock.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekWebSocket.h"

namespace wek {

namespace {

constexpr int kCheckpointFile = checkpoint::kNativeClientSender;
// Screen index of events about the whole server connection.
constexpr int kWholeConnection = -1;
// A write to a peer that reads finishes well within this; one still on the socket after it is
// taken for blocked on a peer that stopped reading.
constexpr std::int64_t kBlockedSendGraceMs = 200;
// Poll interval while waiting for that write.
constexpr int kGracePollMs = 5;
// How a control message names its type in its JSON text.
const char* const kTypeField = "\"type\":";

// The decimal type code of a control message's text, for log lines; "?" when there is none.
std::string messageTypeOf(const std::string& text) {
    const std::size_t at = text.find(kTypeField);
    if (at == std::string::npos) return "?";
    std::size_t end = at + std::strlen(kTypeField);
    const std::size_t begin = end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    return end > begin ? text.substr(begin, end - begin) : "?";
}

}  // namespace

NativeClientSenderThread::NativeClientSenderThread(NativeClientThreadOwner* proxy)
    : WekEventThread(false),
      m_proxy(proxy),
      m_ctrlSocket(nullptr),
      m_socketName("unconnected"),
      m_sending(false) {
    setName(m_proxy->getOwnerName() + " (Send)");
}

NativeClientSenderThread::~NativeClientSenderThread() {
    try {
        // The body uses this object's members: it must end before they go. This class's stop,
        // so that a write blocked on a peer that stopped reading is woken here too.
        if (isStarted()) stopThread();
    } catch (...) {
    }
}

bool NativeClientSenderThread::addCtrlSocket(WekWebSocket* socket) {
    if (m_ctrlSocket) return false;
    m_ctrlSocket = socket;
    m_socketName = socket->getPeerAddress();
    try {
        socket->setSendTimeout(kSendTimeoutMs);
    } catch (const Poco::Exception& e) {
        // A socket that is already gone: the first write reports it.
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Can't set send timeout: " << e.displayText());
    }
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Added message socket to " << m_socketName);
    return true;
}

void NativeClientSenderThread::stopThread() {
    if (isStarted()) {
        // No further message is taken; the one on the socket may finish.
        requestStopState();
        const std::int64_t end = getTickCount() + kBlockedSendGraceMs;
        while (m_sending.load() && getTickCount() < end) sleepMS(kGracePollMs);
        if (m_sending.load() && m_ctrlSocket) m_ctrlSocket->wakeBlockedIO();
    }
    WekEventThread::stopThread();
}

void NativeClientSenderThread::work() {
    setThreadMaxOSPriority();
    while (getState() & THREAD_MASK_RUNNING) {
        BaseEvent* event = waitForEvent();
        if (!event) {
            if (getState() & THREAD_MASK_STOP_OR_DONE)
                WEK_LOG(WEK_LOG_DEBUG, m_name << ": Received termination request");
            else
                WEK_LOG(WEK_LOG_DEBUG, m_name << ": Got empty event");
            continue;
        }
        // Code 3 is also the received-message event; only an outgoing one is sent.
        const auto* message = dynamic_cast<const NativeClientDataFrameEvent*>(event);
        if (message) {
            sendMessage(*message);
        } else {
            const auto* known = dynamic_cast<const NativeClientBaseEvent*>(event);
            WEK_LOG(WEK_LOG_ERROR, "Received unhandled event in " << __FILE__ << " at line " << __LINE__
                                                                  << ", value "
                                                                  << (known ? known->getType() : -1));
        }
        event->release();
    }
}

void NativeClientSenderThread::reportSocketFailure(const std::string& text) {
    WEK_LOG(WEK_LOG_CRITICAL, m_name << ": " << text);
    m_proxy->postToOwner(new NativeClientSocketFailEvent(text, true, kWholeConnection));
    prepareStopThread();
}

void NativeClientSenderThread::sendMessage(const NativeClientDataFrameEvent& event) {
    const std::string& text = event.getMessageText();
    const std::string& description = event.getDescription();
    // A text ends at its first NUL.
    const std::size_t length = ::strnlen(text.c_str(), text.size());
    if (length > static_cast<std::size_t>(kMaxFrameSize)) {
        // Cutting it would send broken JSON; the connection itself is fine.
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Refused to send \"" << description << "\": message of type "
                                      << messageTypeOf(text) << " has " << length
                                      << " bytes, more than one frame carries (" << kMaxFrameSize << ")");
        return;
    }
    try {
        WEK_CHECKPOINT(kCheckpointFile);
        m_sending.store(true);
        // stopThread() marks the stop before it looks at m_sending, and this thread marks the
        // write before it looks at the state: either the stop sees the write (and wakes it), or
        // the write sees the stop and leaves the message unsent, like every later one.
        if (!(getState() & THREAD_MASK_RUNNING)) {
            m_sending.store(false);
            return;
        }
        const int n = m_ctrlSocket ? m_ctrlSocket->sendFrame(text.c_str(), static_cast<int>(length)) : -1;
        m_sending.store(false);
        if (n == static_cast<int>(length)) {
            if (event.getLogFlag())
                WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_OTHER,
                             m_name << ": Send message of type " << messageTypeOf(text) << ", " << length
                                    << " bytes; \"" << description << "\" successfully");
            return;
        }
        reportSocketFailure("Failed to send \"" + description + "\"");
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Exited");
    } catch (const Poco::TimeoutException& e) {
        m_sending.store(false);
        reportSocketFailure("Caught timeout \"" + e.displayText() + "\" on messaging socket");
    } catch (const Poco::Exception& e) {
        m_sending.store(false);
        // A connection that fails while the proxy is already going down is not news.
        if (m_proxy->isOwnerRunning()) {
            reportSocketFailure("Caught \"" + e.displayText() + "\" on messaging socket");
        } else {
            prepareStopThread();
        }
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Exited");
    } catch (...) {
        m_sending.store(false);
        m_proxy->postToOwner(
            new NativeClientErrorEvent("Caught unspecified exception", true, kWholeConnection));
        prepareStopThread();
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Exited");
    }
}

}  // namespace wek
