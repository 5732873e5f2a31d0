// WekVideoEncoding.h
//
// Encoding codes of video streams and the encoding table (encoding, colour format, bits, name).

#ifndef WEK_WEKVIDEOENCODING_H
#define WEK_WEKVIDEOENCODING_H

#include <cstdint>
#include <string>

#include "WekColorFormat.h"

namespace wek {

// Numeric encoding codes; 99999 ends the table.
enum WekVideoEncoding : std::int32_t {
    H264_BASELINE = 0,
    H264_EXTENDED = 1,
    H264_MAIN = 2,
    H264_HIGH = 3,
    H264_HIGH10 = 4,
    H264_HIGH_YUV444 = 6,
    H264_LOSSLESS = 9,
    HEVC_MAIN = 20,
    HEVC_MAIN10 = 22,
    HEVC_LOSSLESS = 24,
    ENCODING_NONE = 99999
};

// One row of the encoding table.
class WekVideoStreamSpecDescription {
public:
    WekVideoEncoding encoding = H264_BASELINE;
    WekColorFormat colorFormat = YUV420p;
    int bits = 8;
    std::string name = "-NOT-SET-";

    // Copies the first row with that encoding (colour format, bits and name with it) and returns
    // true; false, description untouched, when none has it. The ending row never matches.
    static bool getEncodingFormat(WekVideoEncoding encoding, WekVideoStreamSpecDescription& description);
};

// The encoding table in its fixed order (lookups take the first match); the row with encoding
// 99999 ends it.
extern const WekVideoStreamSpecDescription gEncodingFormatList[];

// Name of the first row whose encoding and colour format both match; "UNKNOWN ENCODING PROFILE"
// when none does.
std::string videoEncodingToString(WekVideoEncoding encoding, WekColorFormat format);

}  // namespace wek

#endif  // WEK_WEKVIDEOENCODING_H
