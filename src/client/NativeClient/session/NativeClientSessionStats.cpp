// NativeClientSessionStats.cpp
//
// The screen session's side of the statistics: the server's request and the two replies.

#include "NativeClientDecoder.h"
#include "NativeClientSession.h"
#include "NativeClientStats.h"
#include "RyxCSCom.h"
#include "WekLogger.h"
#include "WekMessage.h"

namespace wek {

// Answers the server's statistics requests on the session thread. parseMsgStatRequest() stores the
// request in the m_stat fields and m_fullStats, and processServerCtrlMessage() then calls
// sendStats() or sendStatRequestAck() with the stored frame number. The caller ignores the parse
// result, so the fields must hold usable values even when parsing stops early.
bool NativeClientSession::parseMsgStatRequest(const WekMessage& message) {
    // Cleared first, so a request that fails before its frame number is read is answered with -1
    // and not with the number of the previous request.
    m_statSvrFrameNo = -1;
    if (!message.has(RyxCSCom::WEK_MSG_SCREEN_ID) || message.isNull(RyxCSCom::WEK_MSG_SCREEN_ID)) {
        WEK_LOG(WEK_LOG_CRITICAL, m_name << ": WEK_MSG_SCREEN_ID missing in stat request");
        return false;
    }
    // Reads an integer key into the field; false (the parse ends) for a value that is not one.
#define WEK_READ_STAT(constant, field, logName)                                                  \
    if (message.has(RyxCSCom::constant) && message.isNotNull(RyxCSCom::constant)) {              \
        try {                                                                                    \
            field = message.getIntValue(RyxCSCom::constant);                                     \
        } catch (...) {                                                                          \
            WEK_LOG(WEK_LOG_ERROR,                                                               \
                    "Retrieved invalid value for " << RyxCSCom::constant << " (" #constant ")"); \
            return false;                                                                        \
        }                                                                                        \
    } else {                                                                                     \
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": " logName " missing in stat request");               \
    }
    try {
        m_statScreenId = message.getIntValue(RyxCSCom::WEK_MSG_SCREEN_ID);
    } catch (...) {
        WEK_LOG(WEK_LOG_ERROR,
                "Retrieved invalid value for " << RyxCSCom::WEK_MSG_SCREEN_ID << " (WEK_MSG_SCREEN_ID)");
        return false;
    }
    // The macro writes straight into the field and returns from this method on a bad value, so
    // fields read before that point keep their new values.
    WEK_READ_STAT(WEK_SVR_STAT_REQUEST_SVR_FRNO, m_statSvrFrameNo, "WEK_SVR_STAT_REQUEST_FRNO")
    if (message.has(RyxCSCom::WEK_SVR_STAT_REQUEST_ONLY_ACK)) {
        try {
            // The key asks for an acknowledgement only, hence the negation: true gives m_fullStats
            // false. Without the key the previous choice stays, which is true for a new session.
            m_fullStats = !message.getIntBoolValue(RyxCSCom::WEK_SVR_STAT_REQUEST_ONLY_ACK);
        } catch (...) {
            WEK_LOG(WEK_LOG_ERROR, "Retrieved invalid value for " << RyxCSCom::WEK_SVR_STAT_REQUEST_ONLY_ACK
                                                                  << " (WEK_SVR_STAT_REQUEST_ONLY_ACK)");
            return false;
        }
    } else {
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": WEK_SVR_STAT_REQUEST_ONLY_ACK missing in stat request");
    }
    // This field and the ones below are reset just before their read, so a key left out gives the
    // default and not the value of an earlier request.
    m_statClientCount = 1;
    WEK_READ_STAT(WEK_SVR_STAT_REQUEST_CLIENT_COUNT, m_statClientCount, "WEK_SVR_STAT_REQUEST_CLIENT_COUNT")
    m_statCurrFpi = 24;
    WEK_READ_STAT(WEK_SVR_STAT_REQUEST_CURR_FPI, m_statCurrFpi, "WEK_SVR_STAT_REQUEST_CURR_FPI")
    m_statSuppFpi = 24;
    WEK_READ_STAT(WEK_SVR_STAT_REQUEST_SUPP_FPI, m_statSuppFpi, "WEK_SVR_STAT_REQUEST_SUPP_FPI")
    m_statFpi = 24;
    WEK_READ_STAT(WEK_SVR_STAT_REQUEST_FPI, m_statFpi, "WEK_SVR_STAT_REQUEST_FPI")
    m_statBpi = 0;
    WEK_READ_STAT(WEK_SVR_STAT_REQUEST_BPI, m_statBpi, "WEK_SVR_STAT_REQUEST_BPI")
#undef WEK_READ_STAT
    return true;
}

bool NativeClientSession::sendStats(int serverFrameNo) {
    // Only the session thread replaces the decoder, so it may read the pointer without the mutex.
    const std::size_t backlog = m_decoder ? m_decoder->queueLength() : 0;
    // Built from the session's current configuration number and screen id, the frame number the
    // server asked about, and the decoder's queue length, which is 0 while there is no decoder.
    const WekMessage message =
        m_stats->buildStatsMessage(m_params.configNo, m_params.screenId, serverFrameNo, backlog);
    // Replies are counted only while trace logging is on, so the interval covers counted replies,
    // not all that were sent. With an interval of 6 the summary comes at counts 6, 12 and so on.
    if (WekLogger::wouldLog(WEK_LOG_TRACE)) {
        ++m_statsSent;
        // An interval of 0 (or less) writes no summary; the replies go on all the same.
        const int interval = m_reportInterval.get();
        // The test for above 0 must come first, since it keeps the remainder from dividing by
        // zero.
        if (interval > 0 && m_statsSent % interval == 0)
            WEK_LOG(WEK_LOG_DEBUG, m_stats->summaryLine(m_params.screenId, serverFrameNo));
    }
    m_host->sendControlMsg(message.toString(), "Stats", false);
    return true;
}

// Needs only the screen id and the frame number, so it works without a decoder and leaves the
// session's statistics and reply count untouched.
bool NativeClientSession::sendStatRequestAck(int serverFrameNo) {
    const WekMessage message = NativeClientStats::buildAckMessage(m_params.screenId, serverFrameNo);
    m_host->sendControlMsg(message.toString(), "Stat Request Ack", true);
    return true;
}

}  // namespace wek
