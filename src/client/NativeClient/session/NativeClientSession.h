// NativeClientSession.h
//
// The screen session of one remote screen: an event thread that takes the control messages the
// server proxy forwards for the screen (set-up 12, stream parameters 102, statistics requests
// 122) and the end of the screen (NativeClientScreenSessionFinishedEvent). The first stream
// parameters start the decoder thread (NativeDecoder) and the video receive thread on the video
// socket the proxy handed over, and ask the server to start the stream (14); updates restart the
// decoder when the picture size or the stream spec changed. Statistics requests are
// answered from the screen's NativeClientStats.
//
// End (exit sequence, on the session thread): video receive thread, decoder, canvas (back to the
// registry, cleared, for a single screen; deleteObject with several), video socket, then one
// NativeClientScreenSessionFinishedEvent (empty reason, the screen id) to the proxy.
// Ownership: the proxy owns the session; the session owns its socket, threads and statistics.
// Threads: the proxy thread creates, starts, posts to, stops and deletes it; the video receive
// thread reads the decoder under getDecoderMutex(); the decoder threads use the statistics.

#ifndef WEK_NATIVECLIENTSESSION_H
#define WEK_NATIVECLIENTSESSION_H

#include <atomic>
#include <string>

#include "ConfigIntValue.h"
#include "NativeClientDecoderOwner.h"
#include "NativeClientSessionInterface.h"
#include "NativeClientSessionParams.h"
#include "NativeClientVideoOwner.h"
#include "WekEventThread.h"
#include "WekMutex.h"

namespace wek {

class NativeClientStats;
class NativeClientVideoReceiveThread;
class NativeDecoder;
class WekCanvas;
class WekMessage;
class WekWebSocket;

class NativeClientSession : public WekEventThread,
                            public NativeClientSessionInterface,
                            public NativeClientVideoOwner,
                            public NativeClientDecoderOwner {
public:
    // Statistics replies between two summary lines ("Client.Debug.ReportInterval").
    static ConfigIntValue m_reportInterval;

    // Not started. `host` must outlive the session.
    NativeClientSession(NativeClientSessionHost* host, int screenId);
    ~NativeClientSession() override;

    // NativeClientSessionInterface
    int getScreenId() const override { return m_screenId.load(); }
    std::string getSessionName() const override { return getName(); }
    void startSession() override;
    bool postToSession(BaseEvent* event) override;
    bool hasVideoSocket() const override { return m_videoSocket != nullptr; }
    void setVideoSocket(WekWebSocket* socket) override { m_videoSocket = socket; }
    void stopAndJoinSession() override;

    // NativeClientVideoOwner
    std::string getOwnerName() const override { return getName(); }
    bool postToOwner(BaseEvent* event) override;
    void markOwnerStopping() override;
    bool isOwnerRunning() const override;
    WekMutex& getDecoderMutex() override { return m_decoderMutex; }
    WekEventThread* getDecoderThread() override;

    // NativeClientDecoderOwner
    int getDecoderScreenId() const override { return m_screenId.load(); }
    NativeClientStats& getDecoderStats() override { return *m_stats; }
    bool postToServerProxy(BaseEvent* event) override;

    // The present stream parameters (session thread, or after the thread ended).
    const SessionParams& params() const { return m_params; }

    // Creates the video receive thread on the video socket and starts it, when there is none yet
    // (the screen's first stream parameters do the same). Session thread, or before the session
    // is started; the video socket must have been handed over.
    void initVideoRcvThread();
    // Asks the server to change the stream (type 88, "Encoding request change"): the screen id, and
    // only the wishes given: frame rate and bit rate when above 0, quality when 0 or above, the
    // stream spec text when not empty. Always true. Any thread (the message is queued).
    bool sendEncodingChangeRequest(int frameRate, int bitRate, int quality, std::string streamSpec);
    // Sends the screen's set-up message (type 12 with the screen id, "Send Client Setup"). Always
    // true. Any thread.
    bool sendSetup();

protected:
    void work() override;

private:
    bool processServerCtrlMessage(const WekMessage& message);
    bool processStreamParams(const WekMessage& message);
    bool setupDecoderThread();
    WekCanvas* exitDecoder();
    void disposeCanvas(WekCanvas*& canvas, bool final);
    void exitVideoRcvThread();
    bool shutdownSockets();
    bool sendPlay();
    bool parseMsgStatRequest(const WekMessage& message);
    bool sendStats(int serverFrameNo);
    bool sendStatRequestAck(int serverFrameNo);

    WekWebSocket* m_videoSocket = nullptr;
    NativeClientSessionHost* m_host;
    SessionParams m_params;
    // The screen id as other threads read it (proxy, receive and decoder threads); the session
    // thread changes it with m_params.screenId.
    std::atomic<int> m_screenId;
    bool m_paramsTaken = false;
    // The last statistics request.
    int m_statSvrFrameNo = -1;
    int m_statScreenId = 0;
    int m_statClientCount = 1;
    int m_statSuppFpi = 24;
    int m_statCurrFpi = 24;
    int m_statFpi = 24;
    int m_statBpi = 0;
    bool m_fullStats = true;
    NativeClientVideoReceiveThread* m_videoRcvThread = nullptr;
    NativeDecoder* m_decoder = nullptr;
    WekMutex m_decoderMutex;
    NativeClientStats* m_stats;
    int m_statsSent = 0;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTSESSION_H
