// NativeClientStats.h
//
// Running video statistics of one screen: frames taken by the decoder, frames decoded per
// one-second interval, and running means and deviations of decode time, colour-conversion time
// and frame size over windows sized from the stream's frame rate. Builds the statistics reply
// (type 16) and the acknowledgement (type 22) the session sends on a server's request.
//
// Threads: the decoder thread adds decode samples and counts frames, the conversion thread adds
// conversion samples, the session thread resets the windows and reads the figures. Every
// operation is safe to call concurrently (one internal mutex; nothing is allocated per sample).
// A reply may mix samples from before and after a concurrent update, never half-written values.

#ifndef WEK_NATIVECLIENTSTATS_H
#define WEK_NATIVECLIENTSTATS_H

#include <atomic>
#include <cstdint>
#include <string>

#include "Poco/Mutex.h"
#include "TimeStamp.h"

namespace wek {

class WekMessage;

class NativeClientStats {
public:
    // Windows of frame rate 3 (mean 6, variance 12) until the first stream parameters.
    static constexpr int kInitialMeanWindow = 6;
    static constexpr int kInitialVarianceWindow = 12;
    // Length of a frame-rate interval.
    static constexpr std::int64_t kIntervalMs = 1000;

    // The interval starts at the current tick.
    NativeClientStats();
    // For tests: the interval starts at `startTick`.
    explicit NativeClientStats(std::int64_t startTick);

    NativeClientStats(const NativeClientStats&) = delete;
    NativeClientStats& operator=(const NativeClientStats&) = delete;

    // Sizes the windows from the stream's frame rate (mean 2x, variance 4x; a rate below 1
    // counts as 1) and resets the windows and the largest values.
    void setStatsWindows(int frameRate);
    // The same reset with the present window sizes.
    void reinit();

    // Adds one decoded frame: its decode time (0 ms counts as 1) and its size in bytes.
    void calcDecodeStats(const TimeStamp& stamp, int frameSize);
    // Adds one colour conversion time (0 ms counts as 1).
    void calcColorConvTime(const TimeStamp& stamp);
    // Counts one frame in the one-second interval that holds `now` (milliseconds tick).
    void incrFrameNumberPerInterval(std::int64_t now);

    // Counts a video frame taken by the decoder; the new count.
    int incrFrameNumber() { return ++m_frameNumber; }
    int getFrameNumber() const { return m_frameNumber.load(); }

    int getFrameMark();
    void setFrameMark(int mark);

    // Frames counted in the last complete interval.
    int getFramesPerInterval() const;
    // Mean of the decode times, -1 while the mean window is not full.
    double getDecodeMean() const;

    // The decoder's periodic line: "avg decode time <mean>ms, min/max <min>/<max>ms"; resets the
    // decode window's minimum and maximum, so the next line shows the extremes since this one.
    std::string takeDecodeSummary();

    // The type-16 reply. `backlog` is the decoder's queue length.
    WekMessage buildStatsMessage(int configNo, int screenId, int serverFrameNo, std::size_t backlog) const;
    // The type-22 acknowledgement.
    static WekMessage buildAckMessage(int screenId, int serverFrameNo);
    // The summary line of a reply: "Screen #<id>: <fpi> fpi, [<avg>ms avg dec|rec, <std> std dev,
    // ]frame <s>[, backlog <s - frames>]".
    std::string summaryLine(int screenId, int serverFrameNo) const;

private:
    struct Window {
        double maximum = 0;
        double minimum = 2147483647.0;
        int samples = 0;
        int n = 0;  // samples in the mean, at most w1 + 1
        int m = 0;  // samples counted towards the variance, at most w2
        int w1 = kInitialMeanWindow;
        int w2 = kInitialVarianceWindow;
        double mean = 0;
        double variance = 0;

        void add(double x);
        void reset(int meanWindow, int varianceWindow);
        double meanOrNone() const { return n >= w1 ? mean : -1.0; }
        double deviationOrNone() const;
        bool varianceAvailable() const { return m > w1; }
    };

    // The larger of the decode and conversion means / deviations (caller holds m_mutex).
    double timeMean() const;
    double timeDeviation() const;
    void resetLocked();

    std::atomic<int> m_frameNumber{0};
    int m_frameMark = 1;
    mutable Poco::FastMutex m_mutex;  // guards everything below and the frame mark
    std::int64_t m_intervalStart;
    int m_framesInInterval = 0;
    int m_framesPerInterval = 0;
    int m_meanWindow = kInitialMeanWindow;
    int m_varianceWindow = kInitialVarianceWindow;
    Window m_decodeTime;
    Window m_convTime;
    Window m_frameSize;
    int m_maxDecodeTime = 0;
    int m_maxConvTime = 0;
    int m_maxFrameSize = 0;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTSTATS_H
