// NativeClientVideoReceiveThread.cpp

#include "NativeClientVideoReceiveThread.h"

#include "NativeClientScreenSessionFinishedEvent.h"
#include "NativeClientVideoFrameEvent.h"
#include "NativeClientVideoOwner.h"
#include "WekFrameBuffer.h"
#include "WekEventThread.h"
#include "WekLogger.h"
#include "WekScopedLock.h"

namespace wek {

const char* const NativeClientVideoReceiveThread::kEndReason = "VideoReceiver failed";

NativeClientVideoReceiveThread::NativeClientVideoReceiveThread(NativeClientVideoOwner* session)
    : NativeClientBaseReceiveThread(true), m_session(session) {
    setName(session->getOwnerName() + " (Video-Revr)");
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": created");
}

NativeClientVideoReceiveThread::~NativeClientVideoReceiveThread() {
    try {
        if (isStarted()) WekReceiveThread::stopThread();
    } catch (...) {
    }
}

void NativeClientVideoReceiveThread::handleFrame(char*& buffer, int length) {
    WekScopedLock lock(&m_session->getDecoderMutex());
    WekEventThread* decoder = m_session->getDecoderThread();
    if (!decoder) return;  // dropped; the buffer receives the next frame
    WekFrameBuffer* frame = takeFrameBuffer();
    if (!frame) {
        // Every pooled buffer is queued: the decoder's queue is full and would refuse it too.
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Decoder queue full, frame of " << length << " bytes dropped");
        return;
    }
    auto* event = new NativeClientVideoFrameEvent(framePool(), frame);
    buffer = nullptr;
    // A full queue releases the event, which gives the buffer back.
    decoder->addEvent(event);
}

void NativeClientVideoReceiveThread::sendControlingThreadShutdown() {
    m_session->markOwnerStopping();
}

void NativeClientVideoReceiveThread::sendThreadIsShutdown() {
    m_session->postToOwner(new NativeClientScreenSessionFinishedEvent(kEndReason, m_session->getScreenId()));
}

}  // namespace wek
