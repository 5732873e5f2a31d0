// NativeClientMessages.cpp
//
// What the native client sends through the current proxy on behalf of the shell (key events,
// the local clipboard, warnings for the page) and the capabilities message it offers the page.

#include "ClientConfigKeys.h"
#include "NativeClient.h"
#include "Poco/JSON/Array.h"
#include "RyxCSCom.h"
#include "StreamDecoder.h"
#include "VHSettings.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekMessage.h"
#include "WekScopedLock.h"
#include "WekVideoStreamSpec.h"

namespace wek {

namespace {

// The operating system the key events name (the server's key tables are keyed by it).
const char* const kKeyEventOS = "MacOS";
// Description of a key event's send.
const char* const kKeyEventDescription = "keyEvent";

// Capability bits of the native client for the page.
constexpr long long kFeatureLossless = 0x1;                // a lossless stream spec is supported
constexpr long long kFeatureAlways = 0x20;                 // always announced
constexpr long long kFeatureVirtualHere = 0x80;            // USB forwarding is on
constexpr long long kFeatureClipboardCopy = 0x400;         // the server's clipboard-copy bit
constexpr long long kFeatureClipboardAutoSync = 0x400000;  // the server's clipboard auto-sync bit
constexpr long long kFeaturesBase = kFeatureAlways | kFeatureClipboardCopy | kFeatureClipboardAutoSync;

// Stream specs whose support sets the lossless bit.
const char* const kLosslessSpecs[] = {"6,6,8", "9,125,8"};

}  // namespace

bool NativeClient::sendKeyEvent(std::string code, std::string key, bool keyUp, bool shift, bool ctrl,
                                bool alt, bool meta) {
    WekScopedLock lock(&m_serverProxyMutex);
    WekMessage message(RyxCSCom::CLNT_KEY);
    message.addField(RyxCSCom::WEK_CLNT_KEY_KEY, key);
    message.addField(RyxCSCom::WEK_CLNT_KEY_KEY_UFT16, 0LL);
    message.addField(RyxCSCom::WEK_CLNT_KEY_CODE, code);
    message.addField(RyxCSCom::WEK_CLNT_KEY_EVT,
                     keyUp ? RyxCSCom::WEK_CLNT_KEY_UP : RyxCSCom::WEK_CLNT_KEY_DOWN);
    message.addField(RyxCSCom::WEK_CLNT_OS, std::string(kKeyEventOS));
    long long modifiers = 0;
    if (shift) modifiers += RyxCSCom::WEK_CLNT_KBM_SHIFT;
    if (ctrl) modifiers += RyxCSCom::WEK_CLNT_KBM_CTRL;
    if (alt) modifiers += RyxCSCom::WEK_CLNT_KBM_ALT;
    if (meta) modifiers += RyxCSCom::WEK_CLNT_KBM_META;
    message.addField(RyxCSCom::WEK_CLNT_KEY_MOD, modifiers);

    NativeClient* instance = getInstance();
    if (!instance->m_serverProxy) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET, "Not sending key, client not connected");
        return false;
    }
    instance->m_serverProxy->sendControlMsg(message.toString(), kKeyEventDescription, false);
    return true;
}

void NativeClient::sendClipboard(std::string& text) {
    WekScopedLock lock(&m_serverProxyMutex);
    NativeClient* instance = getInstance();
    if (!instance->m_serverProxy) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_PASTE, "Client not connected (sendClipboard)");
        return;
    }
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_COPY, "Sending local clipboard to server");
    instance->m_serverProxy->sendClipboard(std::string(text));
}

bool NativeClient::sendClientInfo(int code, std::string text, int displayTime) {
    WekScopedLock lock(&m_serverProxyMutex);
    NativeClient* instance = getInstance();
    if (!instance->m_serverProxy) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET, "Client not connected");
        return true;
    }
    instance->m_serverProxy->sendClientInfo(code, text, displayTime);
    return true;
}

std::string NativeClient::getNativeClientCapabilities() {
    long long features = 0;
    Poco::JSON::Array::Ptr specs = new Poco::JSON::Array;
    for (const WekVideoStreamSpec& spec : g_SupportedEncodings) {
        const std::string text = spec.toConfigString();
        specs->add(text);
        for (const char* lossless : kLosslessSpecs)
            if (text == lossless) features |= kFeatureLossless;
    }
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_LOSSLESS, "NativeClient feature: lossless");

    WekMessage message(RyxCSCom::NATIVE_CLIENT_FEATURES);
    message.addArray(RyxCSCom::WEK_VCONF_LIST, specs);
    message.addField(RyxCSCom::WEK_VCONF, s_defaultEncodingSpec.get());
    if (g_bVirtualHereCurrentlyEnabled.load()) {
        features |= kFeaturesBase | kFeatureVirtualHere;
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "NativeClient feature: VirtualHere integration");
    } else {
        features |= kFeaturesBase;
        WEK_LOG_COMP(WEK_LOG_WARNING, WEK_COMP_VH,
                     "NativeClient feature: VirtualHere integration (disabled)");
    }
    message.addField(RyxCSCom::WEK_NATIVE_CLIENT_FEATURES, features);
    const std::string text = message.toString();
    WEK_LOG(WEK_LOG_DEBUG, "Supported features/encodings: " << text);
    return text;
}

}  // namespace wek
