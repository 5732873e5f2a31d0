// NativeClientStats.cpp

#include "NativeClientStats.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "RyxCSCom.h"
#include "WekClock.h"
#include "WekMessage.h"
#include "WekStringUtils.h"

namespace wek {

namespace {

// A measured time of 0 ms is taken as 1 ms: the tick's resolution, not a free decode.
double atLeastOneMs(std::int64_t elapsed) {
    // Elapsed times are whole milliseconds, so 0 and negative values become 1.0 and larger ones
    // pass unchanged. Decode and conversion samples are thus at least 1, which keeps them apart
    // from the -1 that stands for no figure.
    return elapsed <= 0 ? 1.0 : static_cast<double>(elapsed);
}

}  // namespace

// --- Window --------------------------------------------------------------------------------------

void NativeClientStats::Window::add(double x) {
    ++samples;
    if (x > maximum) maximum = x;
    // The minimum starts at 2147483647 and the maximum at 0, so the first ordinary sample replaces
    // both.
    if (x < minimum) minimum = x;
    // Running mean whose newest sample weighs 1 / (w1 + 1) once the window is full.
    const int k = std::min(n, w1);
    // With w1 = 6 the first sample has k = 0 and becomes the mean itself. From the seventh on, k
    // stays 6, so the old mean weighs 6/7 and the new sample 1/7.
    mean = (mean * k + x) / (k + 1);
    n = k + 1;
    // The variance starts once the mean window is full and runs over at most w2 - w1 samples:
    // the previous variance counts for j samples, the new squared deviation for one.
    if (m > w1) {
        // Stepping back before the increment below holds m at w2. With windows 6 and 12, a full m
        // goes from 12 to 11, j is 5, and the new squared deviation weighs 1/6.
        if (m >= w2) --m;
        const int j = m - w1;
        // The mean already contains x here, so the deviation is k / (k + 1) of the distance
        // between x and the previous mean.
        const double deviation = mean - x;
        variance = (variance * j + deviation * deviation) / (j + 1);
    }
    // Samples are counted from the first one on, although the variance ignores the early ones:
    // this count is what tells when it may start.
    ++m;
}

void NativeClientStats::Window::reset(int meanWindow, int varianceWindow) {
    *this = Window();
    // The assignment above also brought back the default window sizes, so the caller's sizes must
    // be stored after it.
    w1 = meanWindow;
    w2 = varianceWindow;
}

// A square root is not negative, so -1 cannot be mistaken for a real deviation.
double NativeClientStats::Window::deviationOrNone() const {
    return varianceAvailable() ? std::sqrt(variance) : -1.0;
}

// --- NativeClientStats ---------------------------------------------------------------------------

NativeClientStats::NativeClientStats() : NativeClientStats(getTickCount()) {}

NativeClientStats::NativeClientStats(std::int64_t startTick) : m_intervalStart(startTick) {}

void NativeClientStats::setStatsWindows(int frameRate) {
    // A rate below 1 would give empty or negative windows, and with them meaningless means.
    const int rate = std::max(frameRate, 1);
    // The new sizes and the reset share one lock, so no sample can fall between them. A frame rate
    // of 30 gives windows of 60 and 120 samples.
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_meanWindow = 2 * rate;
    m_varianceWindow = 4 * rate;
    resetLocked();
}

void NativeClientStats::reinit() {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    resetLocked();
}

// The caller holds m_mutex, which is not recursive, so this must not lock it again. The frame
// number, the frame mark and the interval counts survive the reset.
void NativeClientStats::resetLocked() {
    m_decodeTime.reset(m_meanWindow, m_varianceWindow);
    m_convTime.reset(m_meanWindow, m_varianceWindow);
    m_frameSize.reset(m_meanWindow, m_varianceWindow);
    m_maxDecodeTime = 0;
    m_maxConvTime = 0;
    m_maxFrameSize = 0;
}

void NativeClientStats::calcDecodeStats(const TimeStamp& stamp, int frameSize) {
    const double t = atLeastOneMs(stamp.m_elapsed);
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_decodeTime.add(t);
    m_frameSize.add(frameSize);
    if (t > m_maxDecodeTime) m_maxDecodeTime = static_cast<int>(std::lround(t));
    if (frameSize > m_maxFrameSize) m_maxFrameSize = frameSize;
}

void NativeClientStats::calcColorConvTime(const TimeStamp& stamp) {
    const double t = atLeastOneMs(stamp.m_elapsed);
    Poco::FastMutex::ScopedLock lock(m_mutex);
    // The time is already a whole number of milliseconds, so rounding only changes its type.
    const int rounded = static_cast<int>(std::lround(t));
    if (rounded > m_maxConvTime) m_maxConvTime = rounded;
    m_convTime.add(rounded);
}

void NativeClientStats::incrFrameNumberPerInterval(std::int64_t now) {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    // A frame exactly 1000 ms after the start still belongs to the running interval. The finished
    // count is published by the first later frame, so it stays as it is while no frame arrives.
    if (now > m_intervalStart + kIntervalMs) {
        m_framesPerInterval = m_framesInInterval;
        // Whole seconds from the first interval's start: now lies in (start, start + 1000].
        const std::int64_t behind = now - m_intervalStart - 1;
        // The start moves in whole intervals and so does not drift with frame times. From start 0,
        // a frame at 2500 gives 2499 / 1000 = 2 and start 2000; one at 2000 gives 1 and start
        // 1000.
        m_intervalStart += (behind / kIntervalMs) * kIntervalMs;
        // The frame that closed the old interval is the first of the new one.
        m_framesInInterval = 1;
    } else {
        ++m_framesInInterval;
    }
}

int NativeClientStats::getFrameMark() {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    return m_frameMark;
}

void NativeClientStats::setFrameMark(int mark) {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_frameMark = mark;
}

int NativeClientStats::getFramesPerInterval() const {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    return m_framesPerInterval;
}

double NativeClientStats::getDecodeMean() const {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    return m_decodeTime.meanOrNone();
}

// Reading and resetting under one lock loses no extreme between the two. The mean and
// m_maxDecodeTime are left alone, so the statistics reply is not affected.
std::string NativeClientStats::takeDecodeSummary() {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    std::ostringstream line;
    line << "avg decode time " << DBLTOSTDPrec(m_decodeTime.meanOrNone(), 2) << "ms, min/max "
         << DBLTOSTDPrec(m_decodeTime.minimum, 1) << "/" << DBLTOSTDPrec(m_decodeTime.maximum, 1) << "ms";
    m_decodeTime.minimum = 2147483647.0;
    m_decodeTime.maximum = 0;
    return line.str();
}

// A window that is not yet full reports -1 and loses to one that is: -1 and 4 give 4. The result
// is -1 only while neither is full.
double NativeClientStats::timeMean() const {
    return std::max(m_decodeTime.meanOrNone(), m_convTime.meanOrNone());
}

// Chosen independently of timeMean(), so the two may come from different windows: means 12 and 8
// with deviations 1 and 3 give 12 and 3.
double NativeClientStats::timeDeviation() const {
    return std::max(m_decodeTime.deviationOrNone(), m_convTime.deviationOrNone());
}

WekMessage NativeClientStats::buildStatsMessage(int configNo, int screenId, int serverFrameNo,
                                                std::size_t backlog) const {
    WekMessage message(RyxCSCom::CLNT_STATS);
    message.addField(RyxCSCom::WEK_SVR_VS_PARAM_CONFIG_NO, static_cast<long long>(configNo));
    message.addField(RyxCSCom::WEK_MSG_SCREEN_ID, static_cast<long long>(screenId));
    message.addField(RyxCSCom::WEK_CLNT_STATS_SVR_FRAMENO, static_cast<long long>(serverFrameNo));
    message.addField(RyxCSCom::WEK_CLNT_STATS_CLNT_FRAMENO, static_cast<long long>(getFrameNumber()));
    message.addField(RyxCSCom::WEK_CLNT_STATS_BACKLOG, static_cast<long long>(backlog));
    // The frame number above is atomic and needs no lock. Below, read the members directly:
    // getters such as getFramesPerInterval() take this same mutex.
    Poco::FastMutex::ScopedLock lock(m_mutex);
    message.addField(RyxCSCom::WEK_CLNT_STATS_DECODE_AVG, DBLTOSTDPrec(timeMean(), 2));
    message.addField(RyxCSCom::WEK_CLNT_STATS_DECODE_STD, DBLTOSTDPrec(timeDeviation(), 2));
    // The largest values reach back to the last reset, while the averages follow recent samples.
    message.addField(RyxCSCom::WEK_CLNT_STATS_DECODE_MAX,
                     DBLTOSTDPrec(std::max(m_maxDecodeTime, m_maxConvTime), 2));
    message.addField(RyxCSCom::WEK_CLNT_STATS_CLNT_FRPINT, std::to_string(m_framesPerInterval));
    message.addField(RyxCSCom::WEK_CLNT_STATS_FRAMESIZE_MAX, std::to_string(m_maxFrameSize));
    message.addField(RyxCSCom::WEK_CLNT_STATS_FRAMESIZE_AVG, DBLTOSTDPrec(m_frameSize.meanOrNone(), 2));
    message.addField(RyxCSCom::WEK_CLNT_STATS_FRAMESIZE_STD, DBLTOSTDPrec(m_frameSize.deviationOrNone(), 2));
    return message;
}

WekMessage NativeClientStats::buildAckMessage(int screenId, int serverFrameNo) {
    WekMessage message(RyxCSCom::CLNT_ACK_STAT);
    message.addField(RyxCSCom::WEK_MSG_SCREEN_ID, static_cast<long long>(screenId));
    message.addField(RyxCSCom::WEK_CLNT_STATS_SVR_FRAMENO, static_cast<long long>(serverFrameNo));
    return message;
}

std::string NativeClientStats::summaryLine(int screenId, int serverFrameNo) const {
    const int frames = getFrameNumber();
    std::ostringstream line;
    Poco::FastMutex::ScopedLock lock(m_mutex);
    line << "Screen #" << screenId << ": " << m_framesPerInterval << " fpi, ";
    if (m_decodeTime.varianceAvailable() || m_convTime.varianceAvailable()) {
        // On equal means the conversion window is shown, labelled "rec". Unlike timeDeviation(),
        // the deviation printed is that of the window whose mean is shown.
        const bool decodeLarger = m_decodeTime.meanOrNone() > m_convTime.meanOrNone();
        const Window& shown = decodeLarger ? m_decodeTime : m_convTime;
        line << DBLTOSTDPrec(timeMean(), 2) << (decodeLarger ? "ms avg dec, " : "ms avg rec, ")
             << DBLTOSTDPrec(shown.deviationOrNone(), 2) << " std dev, ";
    }
    line << "frame " << serverFrameNo;
    // Server frame 120 with 117 frames taken prints a backlog of 3.
    if (serverFrameNo != frames) line << ", backlog " << (serverFrameNo - frames);
    return line.str();
}

}  // namespace wek
