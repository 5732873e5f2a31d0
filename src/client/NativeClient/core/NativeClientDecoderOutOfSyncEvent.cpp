// NativeClientDecoderOutOfSyncEvent.cpp

#include "NativeClientDecoderOutOfSyncEvent.h"

namespace wek {

// Pairs the fixed out-of-sync code with a screen index, which is stored as given, without a range
// check.
NativeClientDecoderOutOfSyncEvent::NativeClientDecoderOutOfSyncEvent(int screenIdx)
    : NativeClientBaseEvent(NC_EVENT_DECODER_OUT_OF_SYNC), m_screenIdx(screenIdx) {}

NativeClientDecoderOutOfSyncEvent::~NativeClientDecoderOutOfSyncEvent() = default;

}  // namespace wek
