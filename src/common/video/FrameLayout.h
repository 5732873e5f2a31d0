// FrameLayout.h
//
// The compact layout of a picture's planes: line size, lines per stored row, bytes per stored row
// and stored rows of each plane, for every colour format that has a compact rule.
//
// Stored rows are packed without gaps. Luma and packed RGB planes hold `height` rows of their line
// size. The 4:2:0 chroma planes of YUV420p hold (height + 1) / 2 rows of (width + 1) / 2 samples:
// for a width divisible by 4 each row is described as two lines of width / 4 bytes (lines per row
// 1); for any other width (1366, odd widths after scaling) the line size is the whole row of
// (width + 1) / 2 bytes and the frame reports 2 lines per row, the description FFmpeg frames use.
// The interleaved chroma plane of NV12 holds (height + 1) / 2 rows of two lines of (width + 1) / 2
// bytes. So every plane holds every sample a converter or the canvas reads, for every size.

#ifndef WEK_FRAMELAYOUT_H
#define WEK_FRAMELAYOUT_H

#include <cstdint>

#include "WekColorFormat.h"

namespace wek {

class FrameLayout {
public:
    struct Plane {
        int lineSize = 0;     // bytes of one line as the frame reports it
        int linesPerRow = 1;  // compact lines held by one stored row
        int rowBytes = 0;     // bytes of one stored row (also the distance between stored rows)
        int rows = 0;         // stored rows
        std::int64_t bytes() const { return static_cast<std::int64_t>(rowBytes) * rows; }
    };

    // Largest width or height a compact layout is given; larger pictures have no layout.
    static constexpr int kMaxDimension = 1 << 15;

    // Fills the three planes' compact layout for that format and size and returns true; false
    // (planes left as they are) for a format without compact rule or a width or height outside
    // 0..kMaxDimension. A width or height of 0 gives planes without rows. Never throws.
    static bool compact(WekColorFormat format, int width, int height, Plane planes[3]);

    // Lines per stored row of plane 1 and 2 of a compact frame (1 or 2, see above).
    static int chromaLinesPerRow(WekColorFormat format, int width) {
        return (format == YUV420p && width % 4 != 0) ? 2 : 1;
    }
};

}  // namespace wek

#endif  // WEK_FRAMELAYOUT_H
