// WekVideoStreamSpec.h
//
// A video stream's encoding, colour format and bit depth, with its display text, its
// configuration text ("<encoding>,<colour format>,<bits>") and its list forms.

#ifndef WEK_WEKVIDEOSTREAMSPEC_H
#define WEK_WEKVIDEOSTREAMSPEC_H

#include <list>
#include <string>

#include "WekColorFormat.h"
#include "WekVideoEncoding.h"

namespace wek {

class WekMessage;

class WekVideoStreamSpec {
public:
    WekVideoEncoding encoding = H264_BASELINE;
    WekColorFormat colorFormat = YUV420p;
    int bits = 8;

    // {0, 0, 8}: H.264 baseline, YUV420p, 8 bits.
    WekVideoStreamSpec() = default;
    WekVideoStreamSpec(WekVideoEncoding enc, WekColorFormat format, int bitCount)
        : encoding(enc), colorFormat(format), bits(bitCount) {}

    // Starts from {0, 0, 8}; a null message leaves it so. Otherwise each of the fields "VSSEnc",
    // "VSSCc" and "VSSBits" that is present and not null is read with getIntValue, whose Poco
    // exception (a value that is not an integer) passes to the caller. Values are not checked
    // against the tables.
    explicit WekVideoStreamSpec(const WekMessage* message);

    // Adds the three fields "VSSEnc", "VSSCc" and "VSSBits" as integers (replacing present ones).
    // Throws Poco::NullPointerException for a message whose parse failed.
    void addToJSONMessage(WekMessage& message) const;

    // Display text, e.g. "H264_BASELINE (0), YUV420p (0), 8 bits" (codes only with withIds).
    std::string toString(bool withIds) const;

    // Configuration text: encoding, colour format and bits in decimal, comma-separated ("0,0,8").
    std::string toConfigString() const;

    // Parses a configuration text into this object. False (critical line "Invalid encoding format
    // specified" / "Invalid color format specified") when the encoding or colour format has no
    // table row; the fields set before the failure stay set. Bits outside 1..127 fall back to the
    // colour format's bits, and fields after the third are ignored, each with a critical line;
    // both still return true. Throws Poco::SyntaxException for a field that is not a decimal
    // integer (an empty one included).
    bool fromString(const std::string& text);

    bool operator==(const WekVideoStreamSpec& other) const {
        return encoding == other.encoding && colorFormat == other.colorFormat && bits == other.bits;
    }
    bool operator!=(const WekVideoStreamSpec& other) const { return !(*this == other); }
};

// Clears `list`, then parses each ";"-separated piece of `text` into a stream spec (starting as
// {0, 0, 8}) and appends those that parse; true when the list is not empty. Throws as fromString.
bool configStringToVideoStreamSpecList(const std::string& text, std::list<WekVideoStreamSpec>& list);

// Display texts without codes, in list order, joined by "; "; the empty text for an empty list.
std::string videoStreamSpecListToString(const std::list<WekVideoStreamSpec>& list);

}  // namespace wek

#endif  // WEK_WEKVIDEOSTREAMSPEC_H
