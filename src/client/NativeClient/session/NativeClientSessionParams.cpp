// NativeClientSessionParams.cpp

#include "NativeClientSessionParams.h"

#include "RyxCSCom.h"
#include "WekLogger.h"
#include "WekMessage.h"

namespace wek {

namespace {

// Integer keys of the stream parameters, in the order they are read.
#define WEK_SESSION_INT_KEYS(X)                            \
    X(WEK_SVR_VS_PARAM_CONFIG_NO, configNo, 0, 0)          \
    X(WEK_SVR_VS_PARAM_FRAMERATE, frameRate, 0, 0)         \
    X(WEK_SVR_VS_PARAM_QUALITY, quality, 0, 0)             \
    X(WEK_SVR_VS_PARAM_WIDTH, width, 1, kMaxPictureSize)   \
    X(WEK_SVR_VS_PARAM_HEIGHT, height, 1, kMaxPictureSize) \
    X(WEK_SVR_VS_PARAM_SERVER_WIDTH, serverWidth, 0, 0)    \
    X(WEK_SVR_VS_PARAM_SERVER_HEIGHT, serverHeight, 0, 0)

// Turns a stream parameter message into a SessionParams in one pass that stops at the first bad
// value. The integer keys sit in one macro table of key, field and limits, which
// parseSessionParams() expands into a read block per row, so a new integer key needs only a new
// row and a matching field. Values are written to the target as they are read, so callers start
// from defaults() and drop the target on failure.
void invalidValue(const std::string& key, const char* constant) {
    WEK_LOG(WEK_LOG_ERROR, "Retrieved invalid value for " << key << " (" << constant << ")");
}

}  // namespace

// The configuration number becomes 0 here, unlike the -1 of a plain SessionParams, which marks
// that nothing was taken yet. The screen id keeps its initial 0 because the parse sets it from the
// message.
SessionParams SessionParams::defaults() {
    SessionParams params;
    params.frameRate = 24;
    params.quality = 21;
    params.configNo = 0;
    params.serverHeight = 400;
    params.serverWidth = 400;
    params.width = 400;
    params.height = 400;
    params.streamSpec = WekVideoStreamSpec();
    return params;
}

// The screen id is read without the presence test that the other keys get, and an exception from
// that read fails the whole parse.
bool parseSessionParams(const WekMessage& message, SessionParams& target, const std::string& logName) {
    try {
        target.screenId = message.getIntValue(RyxCSCom::WEK_MSG_SCREEN_ID);
    } catch (...) {
        invalidValue(RyxCSCom::WEK_MSG_SCREEN_ID, "WEK_MSG_SCREEN_ID");
        return false;
    }
    // A limit pair of 0, 0 means unchecked.
#define WEK_READ_KEY(constant, field, minimum, maximum)                                    \
    if (message.has(RyxCSCom::constant) && message.isNotNull(RyxCSCom::constant)) {        \
        int value = 0;                                                                     \
        try {                                                                              \
            value = message.getIntValue(RyxCSCom::constant);                               \
        } catch (...) {                                                                    \
            invalidValue(RyxCSCom::constant, #constant);                                   \
            return false;                                                                  \
        }                                                                                  \
        if ((minimum) != (maximum) && (value < (minimum) || value > (maximum))) {          \
            invalidValue(RyxCSCom::constant, #constant);                                   \
            return false;                                                                  \
        }                                                                                  \
        target.field = value;                                                              \
    } else {                                                                               \
        WEK_LOG(WEK_LOG_DEBUG, logName << ": " #constant " missing in session parameter"); \
    }
    // Expands to one block per table row, in table order. Width 16384 is taken while 0 and 16385
    // are refused; frame rate has equal limits, so its range test is skipped. A null value counts
    // as missing. If the height is refused, the width before it has already been written.
    WEK_SESSION_INT_KEYS(WEK_READ_KEY)
#undef WEK_READ_KEY

    if (message.has(RyxCSCom::WEK_VCONF) && message.isNotNull(RyxCSCom::WEK_VCONF)) {
        // Parsed into a local object, so a text that fails halfway cannot leave a damaged spec in
        // the target. A false result and an exception are treated alike.
        WekVideoStreamSpec spec;
        bool parsed = false;
        try {
            parsed = spec.fromString(message.getStringValue(RyxCSCom::WEK_VCONF));
        } catch (...) {
            parsed = false;
        }
        if (!parsed) {
            invalidValue(RyxCSCom::WEK_VCONF, "WEK_VCONF");
            return false;
        }
        target.streamSpec = spec;
    } else {
        WEK_LOG(WEK_LOG_DEBUG, logName << ": WEK_VCONF missing in session parameter");
    }
    return true;
}

}  // namespace wek
