// H264AccessUnits.h
//
// Test server: an Annex-B H.264 clip split into access units, each with its start codes, in
// stream order, ready to go out as one video frame each. Written from the H.264 syntax alone
// (start codes, NAL unit types, first_mb_in_slice), independent of the client's decoder code.

#ifndef VELMORA_TEST_H264ACCESSUNITS_H
#define VELMORA_TEST_H264ACCESSUNITS_H

#include <cstddef>
#include <string>
#include <vector>

namespace wektest {

struct H264Clip {
    // Where the picture size changes: the first access unit of the new size, and that size.
    struct SizeChange {
        std::size_t firstUnit = 0;
        int width = 0;
        int height = 0;
    };

    std::vector<std::string> accessUnits;
    // Picture size of the first access unit.
    int width = 0;
    int height = 0;
    // Stream-spec text of the clip (encoding, colour format, bits): "0,0,8" baseline, "2,0,8"
    // main, "3,0,8" high, "6,6,8" High 4:4:4 (YUV444p), "9,125,8" lossless RGB.
    std::string vconf;
    // Every later change of the picture size, in stream order (empty for most clips).
    std::vector<SizeChange> sizeChanges;
};

// What a sequence parameter set says of the stream.
struct H264SequenceInfo {
    int profile = 0;               // profile_idc
    int chromaFormat = 1;          // chroma_format_idc (1: 4:2:0, 3: 4:4:4)
    bool transformBypass = false;  // qpprime_y_zero_transform_bypass_flag: lossless coding
    int matrix = 2;                // VUI matrix_coefficients (0: GBR, 2: unspecified)
    int width = 0;                 // after the cropping window
    int height = 0;
};

// Reads the SPS NAL unit `nal` (header byte first, no start code, emulation prevention bytes
// still in). False when it is no SPS or ends early.
bool parseSequenceParameterSet(const std::string& nal, H264SequenceInfo& info);

// Splits `stream` into access units: a new unit begins at an access-unit delimiter, parameter
// set or SEI that follows a picture's slice, and at a slice whose first_mb_in_slice is 0 when the
// current unit already holds a slice. Bytes before the first start code are dropped.
std::vector<std::string> splitAccessUnits(const std::string& stream);

// Loads a clip by name from `dataDir` ("<dataDir>/<name>.h264") or by path (a name with "/" or
// ending in ".h264"). Size, profile and colour format come from the clip's sequence parameter
// sets, as a server knows them of the stream it encodes; a clip without a readable one takes its
// size from the name ("<anything>-<w>x<h>") and is announced as High. Throws std::runtime_error
// when the file is missing or holds no access unit.
H264Clip loadClip(const std::string& nameOrPath, const std::string& dataDir);

}  // namespace wektest

#endif  // VELMORA_TEST_H264ACCESSUNITS_H
