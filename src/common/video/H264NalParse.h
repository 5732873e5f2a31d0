// H264NalParse.h
//
// Diagnostic names of H.264 NAL unit types and a parser that logs the NAL units at the start of
// a buffer (developer facility; nothing in the running client calls it).

#ifndef WEK_H264NALPARSE_H
#define WEK_H264NALPARSE_H

#include <cstdint>

namespace wek {

constexpr int NALU_TYPE_UNSPECIFIED = 0;
constexpr int NALU_TYPE_CODED_SLICE_OF_NON_IDR_PICTURE = 1;
constexpr int NALU_TYPE_CODED_SLICE_DATA_PARTITION_A = 2;
constexpr int NALU_TYPE_CODED_SLICE_DATA_PARTITION_B = 3;
constexpr int NALU_TYPE_CODED_SLICE_DATA_PARTITION_C = 4;
constexpr int NALU_TYPE_CODED_SLICE_OF_IDR_PICTURE = 5;
constexpr int NALU_TYPE_SEI = 6;
constexpr int NALU_TYPE_SPS = 7;
constexpr int NALU_TYPE_PPS = 8;
constexpr int NALU_TYPE_ACCESS_UNIT_DELIMITER = 9;
constexpr int NALU_TYPE_END_OF_SEQUENCE = 10;
constexpr int NALU_TYPE_END_OF_STREAM = 11;
constexpr int NALU_TYPE_FILLER_DATA = 12;
constexpr int NALU_TYPE_SPS_EXTENSION = 13;
constexpr int NALU_TYPE_PREFIX = 14;
constexpr int NALU_TYPE_SUBSET_SPS = 15;
constexpr int NALU_TYPE_CODED_SLICE_OF_AUXILIARY_PICTURE = 19;
constexpr int NALU_TYPE_CODED_SLICE_IN_SCALABLE_EXTENSION = 20;

extern const char* const NALU_TYPE_UNSPECIFIED_CHAR;
extern const char* const NALU_TYPE_CODED_SLICE_OF_NON_IDR_PICTURE_CHAR;
extern const char* const NALU_TYPE_CODED_SLICE_DATA_PARTITION_A_CHAR;
extern const char* const NALU_TYPE_CODED_SLICE_DATA_PARTITION_B_CHAR;
extern const char* const NALU_TYPE_CODED_SLICE_DATA_PARTITION_C_CHAR;
extern const char* const NALU_TYPE_CODED_SLICE_OF_IDR_PICTURE_CHAR;
extern const char* const NALU_TYPE_SEI_CHAR;
extern const char* const NALU_TYPE_SPS_CHAR;
extern const char* const NALU_TYPE_PPS_CHAR;
extern const char* const NALU_TYPE_ACCESS_UNIT_DELIMITER_CHAR;
extern const char* const NALU_TYPE_END_OF_SEQUENCE_CHAR;
extern const char* const NALU_TYPE_END_OF_STREAM_CHAR;
extern const char* const NALU_TYPE_FILLER_DATA_CHAR;
extern const char* const NALU_TYPE_SPS_EXTENSION_CHAR;
extern const char* const NALU_TYPE_PREFIX_CHAR;
extern const char* const NALU_TYPE_SUBSET_SPS_CHAR;
extern const char* const NALU_TYPE_CODED_SLICE_OF_AUXILIARY_PICTURE_CHAR;
extern const char* const NALU_TYPE_CODED_SLICE_IN_SCALABLE_EXTENSION_CHAR;

// Logs (debug level) the type and length of the NAL unit at the start of `data`, and for SEI,
// SPS and PPS units goes on with the next start code in the buffer. Returns -1 for a buffer below
// 8 bytes ("Can't sync NALU, stream to short"), -2 when no start code or no NAL header is found
// ("Can't sync NALU, sync byte not found"), otherwise 0 (or the result for the following unit).
// Non-IDR slices are logged only with logSlices. Reads only the `length` bytes given.
int h264NalParse(const std::uint8_t* data, int length, bool logSlices);

}  // namespace wek

#endif  // WEK_H264NALPARSE_H
