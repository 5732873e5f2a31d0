// NativeClientVideoFrameEvent.cpp

#include "NativeClientVideoFrameEvent.h"

namespace wek {

NativeClientVideoFrameEvent::NativeClientVideoFrameEvent(char* data, int length)
    : NativeClientBaseEvent(NC_EVENT_VIDEO_FRAME), m_data(data), m_length(length) {}

NativeClientVideoFrameEvent::~NativeClientVideoFrameEvent() {
    delete[] m_data;
}

char* NativeClientVideoFrameEvent::takeData() {
    char* data = m_data;
    m_data = nullptr;
    return data;
}

}  // namespace wek
