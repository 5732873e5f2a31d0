// NativeClientServerProxyClipboard.cpp
//
// The proxy's clipboard operations: the server's clipboard arriving in fragments (206), the page's
// auto-sync switch (5000) and its request to send the local clipboard (5002), and the hand-over of
// local clipboard text to a paste job (NativeClientPasteSender).
//
// A copy transfer is joined per proxy: fragment k is taken only right after k - 1 of the same
// total (1 starts a transfer), so a lost, repeated or foreign fragment drops the transfer and
// nothing reaches the local clipboard. A transfer that would pass kMaxCopyText is dropped too.
// Lines name a message by its type and length, never its text.

#include "ClientClipboardMonitorThread.h"
#include "NativeClientClipboardValues.h"
#include "NativeClientPasteSender.h"
#include "NativeClientServerProxy.h"
#include "RyxCSCom.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekScopedLock.h"

namespace wek {

namespace {

// Tells the page that the server's clipboard is on the local clipboard; the vocabulary has no
// name for it.
constexpr unsigned kCopyAcknowledge = 5001;

const char* const kAutoSyncDescription = "Clipboard AutoSync status";

}  // namespace

void NativeClientServerProxy::resetCopyTransfer() {
    m_copyText.clear();
    m_copyText.shrink_to_fit();
    m_copyNextFragment = 0;
    m_copyTotal = 0;
}

bool NativeClientServerProxy::parseMsgCopyData(WekMessage message) {
    if (!g_clipboardCopyEnabled.load()) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY, "Copy disabled, ignoring received buffer");
        return false;
    }
    const bool numberMissing = message.isNull(RyxCSCom::WEK_SVR_COPY_FRAG_NUM);
    const bool totalMissing = message.isNull(RyxCSCom::WEK_SVR_COPY_FRAG_TOTAL);
    if (numberMissing || totalMissing) {
        WEK_LOG_COMP(WEK_LOG_CRITICAL, WEK_COMP_COPY, "Copy data message incomplete, " << describe(message));
        if (numberMissing)
            WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY,
                         "WEK_SVR_COPY_FRAG_NUM is missing: " << RyxCSCom::WEK_SVR_COPY_FRAG_NUM);
        if (totalMissing)
            WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY,
                         "WEK_SVR_COPY_FRAG_TOTAL is missing: " << RyxCSCom::WEK_SVR_COPY_FRAG_TOTAL);
        return false;
    }
    int number = 0;
    int total = 0;
    try {
        number = message.getIntValue(RyxCSCom::WEK_SVR_COPY_FRAG_NUM);
        total = message.getIntValue(RyxCSCom::WEK_SVR_COPY_FRAG_TOTAL);
    } catch (...) {
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_COPY, "Retrieved invalid value " << describe(message));
        return false;
    }
    if (number == 0) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY, "Copy data failed");
        resetCopyTransfer();
        return false;
    }
    if (message.isNull(RyxCSCom::WEK_SVR_COPY_DATA)) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY, "Copy failed");
        return false;
    }
    if (number == 1) {
        resetCopyTransfer();
        m_copyNextFragment = 1;
        m_copyTotal = total;
    }
    if (number != m_copyNextFragment || total != m_copyTotal || number > total) {
        WEK_LOG(WEK_LOG_WARNING, m_name << ": Copy data fragment " << number << "/" << total
                                        << " does not continue the transfer, dropping it");
        resetCopyTransfer();
        return false;
    }
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY, "Retrieved message " << describe(message));
    const std::string data = message.getStringValue(RyxCSCom::WEK_SVR_COPY_DATA);
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY,
                 "Copy data fragment received: " << number << "/" << total << ", size " << data.size());
    if (data.size() > kMaxCopyText - m_copyText.size()) {
        WEK_LOG(WEK_LOG_WARNING,
                m_name << ": Copied text longer than " << kMaxCopyText << " bytes, dropping it");
        resetCopyTransfer();
        return false;
    }
    m_copyText += data;
    m_copyNextFragment = number + 1;

    if (number == total) {
        setLocalClipboard(m_copyText);
        if (g_clipboardAutoSyncClient.load() && g_clipboardAutoSyncClientActive.load() &&
            !g_clipboardAutoSyncNotifications.load()) {
            WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY, "Not sending copy ack to web client");
        } else {
            WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY, "Sending copy ack to web client");
            updateWebClient(WekMessage(kCopyAcknowledge).toString(), false);
        }
        resetCopyTransfer();
    }
    return true;
}

bool NativeClientServerProxy::parseMsgAutoSync(WekMessage message) {
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY | WEK_COMP_PASTE,
                 "Received clipBoard AutoSync control message from client");
    if (message.isNull(RyxCSCom::WEK_NATIVE_CLIENT_AUTOSYNC)) {
        WEK_LOG(WEK_LOG_CRITICAL, "Auto-sync message value missing, " << describe(message));
        return false;
    }
    const bool wasActive = g_clipboardAutoSyncClientActive.load();
    bool active = false;
    try {
        active = message.getIntBoolValue(RyxCSCom::WEK_NATIVE_CLIENT_AUTOSYNC);
    } catch (...) {
        WEK_LOG(WEK_LOG_ERROR, "Retrieved invalid value for " << RyxCSCom::WEK_NATIVE_CLIENT_AUTOSYNC
                                                              << " (WEK_NATIVE_CLIENT_AUTOSYNC)");
        return false;
    }
    g_clipboardAutoSyncClientActive = active;
    if (!wasActive && active) {
        ClientClipboardMonitorThread::initInstance();
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY | WEK_COMP_PASTE, "Actived ClipBoard AutoSync");
    } else if (wasActive && !active) {
        ClipboardMonitorBaseThread::stopInstance();
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY | WEK_COMP_PASTE, "Deactived ClipBoard AutoSync");
    }
    sendControlMsg(message.toString(), kAutoSyncDescription, true);
    return true;
}

void NativeClientServerProxy::requestAndSendClipboard() {
    sendClipboard(ClientClipboardMonitorThread::getCurrentClipboard());
}

bool NativeClientServerProxy::sendClipboard(const std::string& text) {
    // Hand-overs to one proxy come one at a time, from the proxy thread and the monitor's.
    WekScopedLock lock(&m_socketMutex);
    return NativeClientPasteSender::handOver(text);
}

}  // namespace wek
