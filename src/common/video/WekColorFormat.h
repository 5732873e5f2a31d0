// WekColorFormat.h
//
// Colour-format codes of decoded pictures and their table of names and bit depths.

#ifndef WEK_WEKCOLORFORMAT_H
#define WEK_WEKCOLORFORMAT_H

#include <cstdint>
#include <string>

namespace wek {

// Numeric colour-format codes; 99999 means "none" and ends the table.
enum WekColorFormat : std::int32_t {
    YUV420p = 0,
    YUV400p = 1,
    YUV410p = 2,
    YUV411p = 3,
    YUV422p = 4,
    YUV440p = 5,
    YUV444p = 6,
    NV12 = 30,
    NV21 = 31,
    BGR24 = 124,
    RGB24 = 125,
    BGR48 = 128,
    RGB48 = 129,
    BGR444 = 132,
    RGB444 = 133,
    ABGR = 144,
    ARGB = 145,
    BGRA = 146,
    RGBA = 147,
    GBRP = 160,
    BGRA64 = 180,
    RGBA64 = 181,
    // Four bytes per pixel (10-bit packed RGB); frames may carry it, the table has no row for it.
    RGB10A2 = 210,
    COLOR_FORMAT_NONE = 99999
};

// One row of the colour-format table.
struct WekColorFormatDescription {
    WekColorFormat id = COLOR_FORMAT_NONE;
    std::string name = "-NOT-SET-";
    int bits = 0;  // bits per component
};

// The colour-format table in its fixed order; the row with code 99999 ends it.
extern const WekColorFormatDescription gColorFormatList[];

// Name of the first row with that code, with " (<code>)" appended when withId is set. A code
// without row (99999 included) gives "UNKNOWN COLOR FORMAT" without the code. Never throws.
std::string colorFormatToString(WekColorFormat format, bool withId);

// Copies the row of that code into `description` and returns true; false (description
// untouched) when the table has no such row.
bool getColorFormat(WekColorFormat format, WekColorFormatDescription& description);

}  // namespace wek

#endif  // WEK_WEKCOLORFORMAT_H
