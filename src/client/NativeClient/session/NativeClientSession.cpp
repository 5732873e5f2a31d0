// NativeClientSession.cpp

#include "NativeClientSession.h"

#include <mutex>

#include "NativeClient.h"
#include "NativeClientDecoder.h"
#include "NativeClientJSONDataFrameEvent.h"
#include "NativeClientScreenSessionFinishedEvent.h"
#include "NativeClientStats.h"
#include "NativeClientVideoReceiveThread.h"
#include "RyxCSCom.h"
#include "WekBaseConfig.h"
#include "WekCanvas.h"
#include "WekCheckpointFiles.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekMessage.h"
#include "WekScopedLock.h"
#include "WekWebSocket.h"

namespace wek {

namespace {

// Runs one remote screen's session as an event loop: events from the server proxy and from the
// session's own threads enter one queue, and work() handles them one at a time. Control messages
// go through processServerCtrlMessage(), where stream parameters build or rebuild the decoder,
// start the receive thread and send the start request. The session thread makes and deletes the
// decoder under m_decoderMutex, because the receive thread reaches it through getDecoderThread().
// When the loop ends, the receive thread goes first, then decoder, canvas and socket, and the host
// is told last. The destructor repeats that teardown for whatever is still there.
constexpr int kCheckpointFile = checkpoint::kNativeClientSession;
// No limits on the report interval.
constexpr int kNoLimit = -42;

// With one screen the owner's name is enough; with several the id is added so that log lines can
// be told apart, for example "name, display 2".
std::string sessionName(NativeClientSessionHost* host, int screenId) {
    if (NativeClient::m_serverParams.numScreens.load() == 1) return host->getOwnerName();
    return host->getOwnerName() + ", display " + std::to_string(screenId);
}

}  // namespace

ConfigIntValue NativeClientSession::m_reportInterval("Client.Debug.ReportInterval", 6, kNoLimit, kNoLimit, 1,
                                                     WEK_COMP_OTHER);

// Builds the session without starting it. The statistics object is made here and lives until the
// destructor, so getDecoderStats() can dereference it without a null test.
NativeClientSession::NativeClientSession(NativeClientSessionHost* host, int screenId)
    : WekEventThread(false), m_host(host), m_screenId(screenId), m_stats(new NativeClientStats()) {
    // The id is kept twice: m_params.screenId for the session thread and the atomic m_screenId for
    // readers on other threads. Both must start equal.
    m_params.screenId = screenId;
    setName(sessionName(host, screenId));
    static std::once_flag registered;
    // The constructor runs once per screen, but the config entry is a single static object, so it
    // is registered only by the first session of the process.
    std::call_once(registered, [] {
        m_reportInterval.get();
        WekBaseConfig::registerConfigEntry(&m_reportInterval);
    });
}

// Stops the session thread before touching its members. Each teardown step below does nothing when
// its object is already gone, so running after a complete exit sequence is harmless.
NativeClientSession::~NativeClientSession() {
    WekEventThread::stopThread();
    // A session stopped before its exit sequence ran still owns its threads and socket.
    exitVideoRcvThread();
    WekCanvas* canvas = nullptr;
    {
        // exitDecoder() needs the mutex held. The canvas it returns no longer belongs to a
        // decoder, so it is disposed of after the lock is released.
        WekScopedLock lock(&m_decoderMutex);
        canvas = exitDecoder();
    }
    if (canvas) disposeCanvas(canvas, true);
    shutdownSockets();
    // Deleted last, because decoder threads use the statistics through getDecoderStats() and must
    // have ended first.
    delete m_stats;
}

void NativeClientSession::startSession() {
    startThread(0);
}

bool NativeClientSession::postToSession(BaseEvent* event) {
    return addEvent(event);
}

void NativeClientSession::stopAndJoinSession() {
    WekEventThread::stopThread();
}

// Puts events from the session's helper threads into the same queue as postToSession(), so both
// sources are handled in turn on the session thread.
bool NativeClientSession::postToOwner(BaseEvent* event) {
    return addEvent(event);
}

// Requests the stop without joining. work() calls the same function on its own thread, and the
// loop then leaves at its next state check.
void NativeClientSession::markOwnerStopping() {
    requestStopState();
}

bool NativeClientSession::isOwnerRunning() const {
    return (getState() & THREAD_MASK_RUNNING) != 0;
}

// The pointer may be null before the first stream parameters and is replaced on a restart, so a
// caller on another thread must hold getDecoderMutex() for as long as it uses the result.
WekEventThread* NativeClientSession::getDecoderThread() {
    return m_decoder;
}

bool NativeClientSession::postToServerProxy(BaseEvent* event) {
    return m_host->postToOwner(event);
}

// --- The loop --------------------------------------------------------------------------------

void NativeClientSession::work() {
    setThreadMaxOSPriority();
    // The state is tested before each wait, so a stop requested while an event is being handled
    // takes effect once that event is released.
    while (getState() & THREAD_MASK_RUNNING) {
        WEK_CHECKPOINT(kCheckpointFile);
        BaseEvent* event = waitForEvent();
        // There is nothing to release here; going back to the loop condition lets a wake-up
        // without an event notice a stop request.
        if (!event) {
            WEK_LOG(WEK_LOG_DEBUG, m_name << ": Thread read empty message");
            continue;
        }
        // An event outside the NativeClientBaseEvent family gives a null pointer and type -1, so
        // it is logged as "?" and still released below.
        auto* nativeEvent = dynamic_cast<NativeClientBaseEvent*>(event);
        const int type = nativeEvent ? nativeEvent->getType() : -1;
        WEK_LOG(WEK_LOG_TRACE,
                m_name << ": Received event " << (nativeEvent ? nativeEvent->toString() : std::string("?")));
        if (type == NC_EVENT_CTRL_FRAME) {
            // The type number alone does not prove the class, so the cast is checked before the
            // message is read. A message that fails to process is only logged and the session goes
            // on.
            auto* frame = dynamic_cast<NativeClientJSONDataFrameEvent*>(event);
            if (frame && !processServerCtrlMessage(frame->getMessage()))
                WEK_LOG(WEK_LOG_DEBUG,
                        m_name << ": Error processing message :\"" << frame->getMessage().toString() << "\"");
        } else if (type == NC_EVENT_SCREEN_SESSION_FINISHED) {
            WEK_LOG(WEK_LOG_DEBUG, m_name << ": Session ended");
            requestStopState();
        } else {
            WEK_LOG(WEK_LOG_ERROR, m_name << ": Unhandled message :\""
                                          << (nativeEvent ? nativeEvent->toString() : std::string("?"))
                                          << "\"");
        }
        // Every branch above ends here, so a handler must not release the event itself or keep a
        // pointer to it.
        event->release();
    }

    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Exiting");
    // The receive thread goes first: it uses both the decoder and the video socket, which are
    // deleted in the steps that follow.
    if (m_videoRcvThread) {
        WEK_LOG(WEK_LOG_TRACE, m_name << ": Shutting down VideoReceiver");
        exitVideoRcvThread();
    }
    WekCanvas* canvas = nullptr;
    {
        WekScopedLock lock(&m_decoderMutex);
        if (m_decoder) {
            WEK_LOG(WEK_LOG_TRACE, m_name << ": Shutting down decoder");
            canvas = exitDecoder();
        }
    }
    if (canvas) disposeCanvas(canvas, true);
    WEK_LOG(WEK_LOG_TRACE, m_name << ": Shutting down sockets");
    shutdownSockets();
    // Posted last, so the host hears of the end only after the threads, canvas and socket are
    // gone. The id is the current one, including a change made by a set-up message.
    m_host->postToOwner(new NativeClientScreenSessionFinishedEvent("", m_params.screenId));
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Exited");
}

// Picks the handler by message type. False means the message was unreadable, refused or of an
// unknown type; work() logs that and continues.
bool NativeClientSession::processServerCtrlMessage(const WekMessage& message) {
    int type = 0;
    try {
        type = message.getMsgType();
    } catch (...) {
        WEK_LOG(WEK_LOG_ERROR, "Retrieved invalid value for " << RyxCSCom::WEK_MSG_TYPE << " (WEK_MSG_TYPE)");
        return false;
    }
    // Statistics requests are answered before the debug line that prints whole messages. The parse
    // result is not consulted, so a reply goes out in either case, full or acknowledgement only as
    // m_fullStats says.
    if (type == RyxCSCom::SVR_STAT_REQUEST) {
        parseMsgStatRequest(message);
        if (m_fullStats)
            sendStats(m_statSvrFrameNo);
        else
            sendStatRequestAck(m_statSvrFrameNo);
        return true;
    }
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Processing " << message.toString());
    if (type == RyxCSCom::CLNT_VIDEO_SETUP) {
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Received client setup");
        try {
            // The atomic copy is stored only after the read succeeded, so a value that throws
            // leaves both ids as they were.
            m_params.screenId = message.getIntValue(RyxCSCom::WEK_MSG_SCREEN_ID);
            m_screenId.store(m_params.screenId);
        } catch (...) {
            WEK_LOG(WEK_LOG_ERROR,
                    "Retrieved invalid value for " << RyxCSCom::WEK_MSG_SCREEN_ID << " (WEK_MSG_SCREEN_ID)");
            return false;
        }
        return true;
    }
    if (type == RyxCSCom::SVR_VS_PARAM) return processStreamParams(message);
    WEK_LOG(WEK_LOG_ERROR, m_name << ": Message not handled " << message.toString());
    return false;
}

// Takes the first parameters whole and later ones field by field, to find out whether the decoder
// must be rebuilt. A failed parse returns before m_params, the decoder or the stream is touched.
bool NativeClientSession::processStreamParams(const WekMessage& message) {
    // The frame count only chooses the log text; whether these are the first parameters is decided
    // by m_paramsTaken.
    const int frames = m_stats->getFrameNumber();
    if (frames != 0)
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Received new session parameter at frame " << frames);
    else
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Received initial session parameter");

    // Parsed into a copy and taken only when the whole message was good. First parameters and
    // updates alike start from the defaults: a key an update leaves out takes its default (and a
    // decoder restart when that changes the picture size or the stream spec).
    const bool first = !m_paramsTaken;
    SessionParams next = SessionParams::defaults();
    if (!parseSessionParams(message, next, m_name)) {
        WEK_LOG(WEK_LOG_ERROR, m_name << ": Error parsing VS parameter " << message.toString());
        return false;
    }

    if (first) {
        // The session keeps its own id rather than the one in the message, so that
        // m_params.screenId stays equal to m_screenId.
        next.screenId = m_params.screenId;
        m_params = next;
        m_paramsTaken = true;
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Received new stream parameter, specs encoding/framerate/quality '"
                                      << m_params.streamSpec.toString(false) << "'/" << m_params.frameRate
                                      << "/" << m_params.quality);
        // The decoder is set up before the receive thread starts, so that thread finds one when it
        // asks getDecoderThread().
        setupDecoderThread();
        initVideoRcvThread();
    } else {
        bool restart = false;
        // A new configuration number alone needs no restart; it is stored because the statistics
        // replies report it.
        m_params.configNo = next.configNo;
        // Since missing keys hold defaults, an update that carries only a new quality for a
        // 1920x1080 screen compares 400x400 here, takes that size and sets restart.
        if (next.width != m_params.width || next.height != m_params.height) {
            WEK_LOG(WEK_LOG_DEBUG, m_name << ": Stream size changed " << m_params.width << "x"
                                          << m_params.height << " ->  " << next.width << "x" << next.height);
            m_params.width = next.width;
            m_params.height = next.height;
            restart = true;
        }
        if (next.streamSpec != m_params.streamSpec) {
            WEK_LOG(WEK_LOG_DEBUG, m_name << ": Stream encoding changed '"
                                          << m_params.streamSpec.toString(false) << "' ->  '"
                                          << next.streamSpec.toString(false) << "'");
            m_params.streamSpec = next.streamSpec;
            restart = true;
        }
        if (next.frameRate != m_params.frameRate) {
            WEK_LOG(WEK_LOG_DEBUG, m_name << ": Stream frame rate changed " << m_params.frameRate << " -> "
                                          << next.frameRate);
            m_params.frameRate = next.frameRate;
        }
        if (next.quality != m_params.quality) {
            WEK_LOG(WEK_LOG_DEBUG,
                    m_name << ": Stream quality changed " << m_params.quality << " -> " << next.quality);
            m_params.quality = next.quality;
        }
        // Done after all fields are stored, because setupDecoderThread() builds from m_params. A
        // change of both size and spec thus costs one restart.
        if (restart)
            setupDecoderThread();
        else
            WEK_LOG(WEK_LOG_DEBUG, m_name << ": Stream parameter do not require reset of decoder");
    }
    // Reached by first parameters and updates alike, once the decoder for the new parameters is
    // running.
    sendPlay();
    m_stats->setStatsWindows(m_params.frameRate);
    return true;
}

// --- Decoder, receive thread, canvas and socket ------------------------------------------------

bool NativeClientSession::setupDecoderThread() {
    // Held over the whole exchange, so the receive thread sees either the old decoder or the new
    // one, never a deleted one or the gap between.
    WekScopedLock lock(&m_decoderMutex);
    if (m_decoder) {
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Previous decoder still active");
        WekCanvas* canvas = exitDecoder();
        // The old canvas goes back to the cache before the new decoder is constructed.
        if (canvas)
            disposeCanvas(canvas, false);
        else
            WEK_LOG(WEK_LOG_WARNING, m_name << ": Previous decoder without canvas?");
        WEK_LOG(WEK_LOG_DEBUG, m_name << ": Previous decoder has been shutdown");
    }
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Starting fresh decoder");
    m_decoder = new NativeDecoder(this, m_params.streamSpec, m_params.width, m_params.height);
    WEK_CHECKPOINT(kCheckpointFile);
    m_decoder->startThread(-1);
    return true;
}

// Stops and deletes the decoder and hands its canvas, possibly null, to the caller, who must
// dispose of it. The caller must hold m_decoderMutex.
WekCanvas* NativeClientSession::exitDecoder() {
    if (!m_decoder) return nullptr;
    const std::string decoderName = m_decoder->getName();
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Shutting down encoder " << decoderName);
    WEK_CHECKPOINT(kCheckpointFile);
    // The thread has to end before the canvas is taken, and the canvas has to be fetched before
    // the decoder that holds the pointer is deleted.
    m_decoder->WekEventThread::stopThread();
    WekCanvas* canvas = m_decoder->getCanvas();
    if (!canvas) WEK_LOG(WEK_LOG_DEBUG, m_name << ": No canvas, encoder " << decoderName);
    delete m_decoder;
    m_decoder = nullptr;
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Shutting down decoder, done");
    return canvas;
}

// Caches the canvas on a decoder restart. At the end of the session a single screen's canvas is
// cleared and cached, while with several screens it is deleted. The caller's pointer is set to
// null through the reference.
void NativeClientSession::disposeCanvas(WekCanvas*& canvas, bool final) {
    if (!canvas) return;
    // Read now because the canvas may no longer be this session's to touch after the hand-over
    // below.
    const int id = canvas->m_screenIdx;
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Disposing canvas, id: " << id);
    if (!final) {
        WEK_LOG(WEK_LOG_TRACE, m_name << ": Adding canvas to cache, id: " << id);
        NativeClient::addCanvas(canvas);
    } else if (NativeClient::m_serverParams.numScreens.load() == 1) {
        WEK_LOG(WEK_LOG_TRACE, m_name << ": Cleaning screen");
        canvas->clearScreen();
        NativeClient::addCanvas(canvas);
    } else {
        WEK_LOG(WEK_LOG_TRACE, m_name << ": Deleting canvas object, id: " << id);
        canvas->deleteObject();
    }
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Done disposing canvas");
    canvas = nullptr;
}

void NativeClientSession::initVideoRcvThread() {
    // Makes repeated calls harmless: a thread started earlier by a direct call is kept when the
    // first stream parameters arrive.
    if (m_videoRcvThread) return;
    m_videoRcvThread = new NativeClientVideoReceiveThread(this);
    // The thread gets its socket before it starts. The session still owns the socket and deletes
    // it after the thread has stopped.
    m_videoRcvThread->addSocket(m_videoSocket);
    m_videoRcvThread->startThread(-1);
}

void NativeClientSession::exitVideoRcvThread() {
    if (!m_videoRcvThread) return;
    WEK_LOG(WEK_LOG_TRACE, m_name << ": VideoReceiver found");
    WEK_CHECKPOINT(kCheckpointFile);
    m_videoRcvThread->stopThread();
    delete m_videoRcvThread;
    m_videoRcvThread = nullptr;
    WEK_LOG(WEK_LOG_TRACE, m_name << ": VideoReceiver shutdown");
}

bool NativeClientSession::shutdownSockets() {
    // Covers both a session that never received a socket and a second call after the socket was
    // deleted.
    if (!m_videoSocket) return true;
    m_videoSocket->close(true);
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET | WEK_COMP_SMGNT,
                 m_name << ": Closed video socket to " << m_videoSocket->getPeerAddress());
    delete m_videoSocket;
    m_videoSocket = nullptr;
    return true;
}

// Reads m_params.screenId, which is not atomic, so this belongs on the session thread; sendSetup()
// uses m_screenId instead.
bool NativeClientSession::sendPlay() {
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Sending start signal to server");
    WekMessage message(RyxCSCom::CLNT_START_VS);
    message.addField(RyxCSCom::WEK_MSG_SCREEN_ID, static_cast<long long>(m_params.screenId));
    m_host->sendControlMsg(message.toString(), "Start VS", true);
    return true;
}

bool NativeClientSession::sendEncodingChangeRequest(int frameRate, int bitRate, int quality,
                                                    std::string streamSpec) {
    WekMessage message(RyxCSCom::CLNT_PARAM_CHANGE);
    message.addField(RyxCSCom::WEK_MSG_SCREEN_ID, static_cast<long long>(m_screenId.load()));
    // Zero means "no wish" for the rates but is a real value for quality. A call with 30, 0, -1
    // and an empty spec sends only the screen id and frame rate 30.
    if (frameRate > 0)
        message.addField(RyxCSCom::WEK_CLNT_PARAM_CHANGE_FR, static_cast<long long>(frameRate));
    if (bitRate > 0) message.addField(RyxCSCom::WEK_CLNT_PARAM_CHANGE_BR, static_cast<long long>(bitRate));
    if (quality >= 0) message.addField(RyxCSCom::WEK_CLNT_PARAM_CHANGE_QTY, static_cast<long long>(quality));
    if (!streamSpec.empty()) message.addField(RyxCSCom::WEK_VCONF, streamSpec);
    m_host->sendControlMsg(message.toString(), "Encoding request change", true);
    return true;
}

bool NativeClientSession::sendSetup() {
    WekMessage message(RyxCSCom::CLNT_VIDEO_SETUP);
    message.addField(RyxCSCom::WEK_MSG_SCREEN_ID, static_cast<long long>(m_screenId.load()));
    m_host->sendControlMsg(message.toString(), "Send Client Setup", true);
    WEK_LOG(WEK_LOG_DEBUG, m_name << ": Sending setup message done");
    return true;
}

}  // namespace wek
