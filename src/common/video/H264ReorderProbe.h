// H264ReorderProbe.h
//
// Watches the access units of an H.264 stream for signs that pictures are reordered for display:
// a sequence parameter set that declares a reorder depth above 0 (max_num_reorder_frames of its
// bitstream restriction), or a B slice. A decoder may hand out a picture the moment it is decoded
// only while neither has been seen. The latest sequence parameter set decides the declared depth;
// a B slice, once seen, marks the stream for good.

#ifndef WEK_H264REORDERPROBE_H
#define WEK_H264REORDERPROBE_H

#include <cstddef>
#include <cstdint>

namespace wek {

class H264ReorderProbe {
public:
    // Looks at every NAL unit of one Annex-B access unit (start-code delimited). Never throws;
    // units it cannot parse change nothing.
    void inspect(const std::uint8_t* data, std::size_t length);

    // True while the latest sequence parameter set declares a reorder depth above 0, and for good
    // once a B slice was seen.
    bool reorders() const { return m_declaredReorder || m_sawBSlice; }

private:
    void inspectNal(const std::uint8_t* nal, std::size_t length);

    bool m_declaredReorder = false;
    bool m_sawBSlice = false;
};

}  // namespace wek

#endif  // WEK_H264REORDERPROBE_H
