// NativeClientBaseReceiveThread.cpp

#include "NativeClientBaseReceiveThread.h"

#include <cerrno>
#include <cstring>

#include "ConfigEntry.h"
#include "ConfigIntValue.h"
#include "NativeClientFrameBufferPool.h"
#include "Poco/Exception.h"
#include "WekCheckpointFiles.h"
#include "WekCompToken.h"
#include "WekFrameBuffer.h"
#include "WekLogger.h"
#include "WekScopedLock.h"
#include "WekWebSocket.h"
#include "WekWebSocketTimeout.h"

namespace wek {

namespace {

// Runs a blocking receive loop on one socket and passes each non-empty frame to the subclass hook
// handleFrame. The owner adds the socket before starting the thread, because work() copies the
// pointer once, under the mutex that addSocket also takes. Control frames share one heap buffer,
// while video frames go into pooled buffers that the hook may take away during the call. Receive
// time-outs bring the loop back to its state check, and both exits of work() report through
// sendThreadIsShutdown().
constexpr int kCheckpointFile = checkpoint::kNativeClientBaseReceiveThread;
// Flag word of the time-out settings.
constexpr unsigned int kTimeoutSettingFlags = CONF_FLAG_DECLARED;

struct TimeoutSettings {
    const char* initialKey;
    int initialDefault;
    const char* steadyKey;
    int steadyDefault;
};

// The time-out settings of the two kinds of socket.
const TimeoutSettings kControlTimeouts = {"Client.Control.InitialTimeout", 4000, "Client.Control.Timeout",
                                          3000};
const TimeoutSettings kVideoTimeouts = {"Client.Video.InitialTimeout", 6000, "Client.Video.Timeout", 2000};

// What a socket exception says happened; the socket library gives many without a message (a
// reset by the peer is only "Connection reset by peer").
std::string failureText(const Poco::Exception& e) {
    return e.message().empty() ? e.displayText() : e.message();
}

// The caller owns the returned object. No limits are set here, so small values get through and
// timeoutOf raises them on use.
ConfigIntValue* makeTimeout(const char* key, int defaultValue) {
    return new ConfigIntValue(key, defaultValue, CONF_NO_LIMIT, CONF_NO_LIMIT, kTimeoutSettingFlags,
                              WEK_COMP_SMGNT);
}

}  // namespace

NativeClientBaseReceiveThread::NativeClientBaseReceiveThread(bool isVideo)
    : m_isVideo(isVideo), m_socketAddress("unconnected") {
    const TimeoutSettings& settings = isVideo ? kVideoTimeouts : kControlTimeouts;
    m_initialTimeout.reset(makeTimeout(settings.initialKey, settings.initialDefault));
    m_receiveTimeout.reset(makeTimeout(settings.steadyKey, settings.steadyDefault));
    // Only video threads get a pool, so code using m_framePool must first check m_isVideo or the
    // pointer.
    if (isVideo) m_framePool = std::make_shared<NativeClientFrameBufferPool>();
}

NativeClientBaseReceiveThread::~NativeClientBaseReceiveThread() {
    try {
        // The body uses this object's members and the subclass's hooks: it must end first. A
        // subclass whose hooks use its own members stops the thread in its own destructor.
        if (isStarted()) WekReceiveThread::stopThread();
    } catch (...) {
    }
    // Follows the stop because the loop uses m_frameBuffer without a lock.
    if (m_framePool) m_framePool->giveBack(m_frameBuffer);
}

bool NativeClientBaseReceiveThread::addSocket(WekWebSocket* socket) {
    if (!socket) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Socket not defined");
        return false;
    }
    WekScopedLock lock(&m_socketMutex);
    if (m_socket) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Socket already there, (" << m_socket->getName() << ")");
        return false;
    }
    m_socket = socket;
    // The address is copied, so getSocketAddress never has to touch the socket, which this object
    // doesn't own.
    m_socketAddress = socket->getPeerAddress();
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_SMGNT,
                 m_name << ": Added socket to " << m_socketAddress << " (" << socket->getName() << ")");
    return true;
}

std::string NativeClientBaseReceiveThread::getSocketAddress() const {
    WekScopedLock lock(const_cast<WekMutex*>(&m_socketMutex));
    return m_socketAddress;
}

// A setting of 0 or 50 yields 100; 3000 stays 3000.
int NativeClientBaseReceiveThread::timeoutOf(ConfigIntValue& setting) {
    const int ms = setting.get();
    return ms < kMinTimeoutMs ? kMinTimeoutMs : ms;
}

WekFrameBuffer* NativeClientBaseReceiveThread::takeFrameBuffer() {
    WekFrameBuffer* buffer = m_frameBuffer;
    // Clearing the member makes the next receive ask the pool again instead of overwriting the
    // frame just handed over. For a frame in the overflow buffer the member is already null, so
    // the caller gets null.
    m_frameBuffer = nullptr;
    return buffer;
}

int NativeClientBaseReceiveThread::receive(WekWebSocket* socket, char* controlBuffer, char*& frame) {
    WEK_CHECKPOINT(kCheckpointFile);
    if (!m_isVideo) {
        frame = controlBuffer;
        // One byte more than the largest frame: the wrapper keeps it for the terminating NUL.
        return socket->receiveFrame(controlBuffer, kMaxFrameSize + 1);
    }
    // A buffer left from the previous call, after a time-out, an empty frame or a handler that
    // didn't take it, is used again.
    if (!m_frameBuffer) m_frameBuffer = m_framePool->take();
    WekFrameBuffer* target = m_frameBuffer;
    if (!target) {
        // Created on first need and then kept. m_frameBuffer stays null, so the pool is asked
        // again for the next frame.
        if (!m_overflowBuffer) m_overflowBuffer.reset(new WekFrameBuffer);
        target = m_overflowBuffer.get();
    }
    const int capacity = target->capacity();
    const int n = socket->receiveFrame(*target, kMaxFrameSize);
    // Receiving may enlarge the buffer; the pool is told only about growth of its own buffers,
    // never of the overflow buffer.
    if (target == m_frameBuffer && target->capacity() > capacity) m_framePool->growLargest(*target);
    frame = target->data();
    return n;
}

void NativeClientBaseReceiveThread::work() {
    std::unique_ptr<char[]> controlBuffer;
    if (!m_isVideo) controlBuffer.reset(new char[kMaxFrameSize + 1]);
    setThreadMaxOSPriority();
    WekWebSocket* socket;
    {
        WekScopedLock lock(&m_socketMutex);
        socket = m_socket;
    }
    if (!socket) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Socket not defined");
        sendThreadIsShutdown();
        return;
    }
    std::int64_t frames = 0;
    try {
        socket->setReceiveTimeout(timeoutOf(*m_initialTimeout));
    } catch (const Poco::Exception& e) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": caught exception on socket '" << failureText(e) << "'");
        prepareStopThread();
    }
    while (getState() & THREAD_MASK_RUNNING) {
        try {
            char* buffer = nullptr;
            const int n = receive(socket, controlBuffer.get(), buffer);
            if (n < 0) {
                if (stopRequested()) break;
                sendControlingThreadShutdown();
                WEK_LOG(WEK_LOG_DEBUG,
                        m_name << ": Control connection closed, (" << socket->getName() << ")");
                prepareStopThread();
                break;
            }
            // Not counted as a frame, so the initial time-out stays in force until real data
            // arrives.
            if (n == 0) continue;  // a PING answered, a PONG or an empty frame
            ++frames;
            // Frame 1 switches to the steady time-out; progress lines follow at frames 120, 240
            // and so on.
            if (frames == 1)
                socket->setReceiveTimeout(timeoutOf(*m_receiveTimeout));
            else if (frames % kFramesPerLogLine == 0)
                WEK_LOG(WEK_LOG_DEBUG, m_name << "; Received frame @ no " << frames);
            WEK_CHECKPOINT(kCheckpointFile);
            // Exceptions from the subclass reach the same handlers as socket errors, so anything
            // but a time-out type ends the loop.
            handleFrame(buffer, n);
        } catch (const WekWebSocketTimeout&) {
            WEK_LOG(WEK_LOG_TRACE, m_name << ": Timeout");
        } catch (const Poco::TimeoutException&) {
            // Poco::TimeoutException derives from Poco::Exception, so this handler must stand
            // before the general one, which would leave the loop.
            if (stopRequested())
                prepareStopThread();
            else
                WEK_LOG(WEK_LOG_ERROR, m_name << ": Exception caught receive select");
        } catch (const Poco::Exception& e) {
            // Stays silent during a stop, when a socket error may just result from the shutdown.
            if (!stopRequested() && (getState() & THREAD_MASK_RUNNING))
                WEK_LOG(WEK_LOG_ERROR, m_name << ": caught exception on socket '" << failureText(e) << "'");
            break;
        } catch (...) {
            if (getState() & THREAD_MASK_RUNNING)
                WEK_LOG(WEK_LOG_ERROR, m_name << ": Caught unexpected exception on WebSocket '"
                                              << std::strerror(errno) << "'");
            break;
        }
    }
    sendThreadIsShutdown();
}

}  // namespace wek
