// ClientGLWidgetSelfTest.cpp
//
// The start-up self-test of the canvas widget: a memory-copy benchmark at 4K and 8K picture sizes
// and the question whether the widget can draw a colour format.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

#include "ClientGLWidget.h"
#include "WekClock.h"
#include "WekLogger.h"
#include "WekMemory.h"
#include "WekStringUtils.h"

namespace {

// Running statistics of one benchmark round. Reading the minimum or maximum for the report
// resets it.
struct DecodeStats {
    double maximum = 0.0;
    double minimum = 2147483647.0;
    int count = 0;
    int meanSamples = 0;
    int varianceSamples = 0;
    int meanWindow = 5;
    int varianceWindow = 10;
    double mean = 0.0;
    double variance = 0.0;

    void reset() { *this = DecodeStats(); }
    void add(double sample) {
        ++count;
        if (sample > maximum) maximum = sample;
        if (sample < minimum) minimum = sample;
        const int k = meanSamples < meanWindow ? meanSamples : meanWindow;
        mean = (mean * k + sample) / (k + 1);
        meanSamples = k + 1;
    }
    // The mean, or -1 while fewer samples than the window were taken.
    double average() const { return count < meanWindow ? -1.0 : mean; }
    double takeMinimum() {
        const double value = minimum;
        minimum = 2147483647.0;
        return value;
    }
    double takeMaximum() {
        const double value = maximum;
        maximum = 0.0;
        return value;
    }
};

DecodeStats decodeStats;

// Copies timed per round.
constexpr int kCopyRuns = 10;

struct CopyRound {
    const char* name;
    std::size_t lumaBytes;
};

const CopyRound kRounds[] = {
    {"4k", 3840u * 2160u},
    {"8k", 7680u * 4320u},
};

// Fills `size` bytes with the low byte of the millisecond tick, read afresh for every byte.
void fillWithTicks(std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(wek::getTickCount() & 0xff);
}

// The decimal number of the text, ',' allowed as thousands separator; false for any other text.
bool parseColorFormat(const std::string& text, int& value) {
    std::string digits;
    for (char c : text)
        if (c != ',') digits += c;
    if (digits.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(digits.c_str(), &end, 10);
    if (errno != 0 || end == digits.c_str() || *end != '\0' || number < INT_MIN || number > INT_MAX)
        return false;
    value = static_cast<int>(number);
    return true;
}

}  // namespace

void ClientGLWidget::testByteCopy() {
    for (const CopyRound& round : kRounds) {
        decodeStats.reset();
        const std::size_t luma = round.lumaBytes;
        const std::size_t chroma = luma / 4;
        const std::size_t destination = 4 * luma;
        std::unique_ptr<std::uint8_t[]> y(new (std::nothrow) std::uint8_t[luma]);
        std::unique_ptr<std::uint8_t[]> u(new (std::nothrow) std::uint8_t[chroma]);
        std::unique_ptr<std::uint8_t[]> v(new (std::nothrow) std::uint8_t[chroma]);
        std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[destination]);
        if (!y || !u || !v || !out) {
            WEK_LOG(wek::WEK_LOG_ERROR, "Memory copy " << round.name << ": not enough memory");
            continue;
        }
        fillWithTicks(y.get(), luma);
        fillWithTicks(u.get(), chroma);
        fillWithTicks(v.get(), chroma);
        for (int run = 0; run < kCopyRuns; ++run) {
            const std::int64_t start = wek::getTickCount();
            memcpy_s(out.get(), luma, y.get(), luma);
            memcpy_s(out.get() + luma, chroma, u.get(), chroma);
            memcpy_s(out.get() + luma + chroma, chroma, v.get(), chroma);
            decodeStats.add(static_cast<double>(wek::getTickCount() - start));
        }
        const double average = decodeStats.average();
        const double minimum = decodeStats.takeMinimum();
        const double maximum = decodeStats.takeMaximum();
        WEK_LOG(wek::WEK_LOG_NOTICE, "Memory copy " << round.name << ": avg " << wek::DBLTOSTDPrec(average, 6)
                                                    << " ms, min/max " << wek::DBLTOSTDPrec(minimum, 6)
                                                    << " / " << wek::DBLTOSTDPrec(maximum, 6));
    }
}

bool ClientGLWidget::runQuickTest(std::string colorFormat) {
    int format = 0;
    if (!parseColorFormat(colorFormat, format)) {
        WEK_LOG(wek::WEK_LOG_ERROR, getName() << ": Color format '" << colorFormat << "' is not a number");
        return false;
    }
    WEK_LOG(wek::WEK_LOG_DEBUG, "Testing copy performance");
    testByteCopy();
    WEK_LOG(wek::WEK_LOG_DEBUG, "Testing copy performance done");
    const bool result = supports(static_cast<wek::WekColorFormat>(format));
    WEK_LOG(wek::WEK_LOG_DEBUG, "Format '" << colorFormat << (result ? "' supported" : "' not supported"));
    return result;
}
