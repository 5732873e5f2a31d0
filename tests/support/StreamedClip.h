// StreamedClip.h
//
// Test and benchmark helper: the whole video path of one screen against the in-process test
// server. The server streams a clip (looping, at a frame rate) over the screen's video socket;
// the native client takes a page connection as the js-bridge would hand it over, and its real
// server proxy, screen session, video receive thread and decoder thread bring every picture to
// the canvas the caller filed as the main window's (-1).
//
//     MyCanvas canvas;                                   // m_screenIdx -1
//     wektest::StreamedClip stream(clipDir, "high-1920x1080", 30);
//     stream.start(&canvas);                             // pictures begin to arrive
//     ... wait for the canvas's pictures ...
//     stream.stop();                                     // every client thread ended, the server too
//
// The caller registers its decoders first (StreamDecoder::registerAllDecoders) and keeps the
// canvas alive until stop(). One stream per process at a time (the native client is one).

#ifndef VELMORA_TEST_STREAMEDCLIP_H
#define VELMORA_TEST_STREAMEDCLIP_H

#include <memory>
#include <string>

#include "NativeClient.h"
#include "NativeClientStartup.h"
#include "NativeClientWebSocketEvent.h"
#include "SessionValues.h"
#include "TestServer.h"
#include "WebSocketTestPeer.h"
#include "WekCanvas.h"
#include "WekWebSocket.h"

namespace wektest {

class StreamedClip {
public:
    StreamedClip(const std::string& clipDir, const std::string& clip, int framesPerSecond) {
        TestServerOptions options;
        options.dataDir = clipDir;
        options.clip = clip;
        options.fps = framesPerSecond;
        m_server.reset(new TestServer(options));
    }
    ~StreamedClip() { stop(); }

    StreamedClip(const StreamedClip&) = delete;
    StreamedClip& operator=(const StreamedClip&) = delete;

    // The server, e.g. to install an event sink before start().
    TestServer& server() { return *m_server; }

    // Starts the server and the native client, files the canvas and hands the page over.
    // Throws (std::exception) when the server cannot start.
    void start(wek::WekCanvas* canvas) {
        m_server->start();
        m_started = true;
        wek::SessionValues::setServer(false, m_server->port());
        wek::SessionValues::setCookieValue(m_server->cookieValue());
        wek::NativeClient::useCurrentNonce(wek::NativeClient::updateCurrentNonce(), true, "");
        wek::NativeClient::setCsrfToken(m_server->csrfToken());
        wek::NativeClient::setServer("127.0.0.1");
        wek::NativeClientStartup::installServices();
        wek::NativeClient::getInstance()->startThread(-1);
        wek::NativeClient::addCanvas(canvas);
        auto* socket = new wek::WekWebSocket(m_page.connect(), false, false, "page");
        wek::NativeClient::useCurrentNonce(wek::NativeClient::updateCurrentNonce(), false, "");
        wek::NativeClient::getInstance()->addEvent(new wek::NativeClientWebSocketEvent(socket, "stream"));
    }

    // Ends the native client (its proxy, sessions and threads), takes the canvas back out of the
    // registry and stops the server. Does nothing the second time.
    void stop() {
        if (!m_started) return;
        m_started = false;
        wek::NativeClient::destroyInstance();
        wek::NativeClient::getCanvas(-1, false);
        m_server->stop();
    }

private:
    std::unique_ptr<TestServer> m_server;
    WebSocketTestPeer m_page;
    bool m_started = false;
};

}  // namespace wektest

#endif  // VELMORA_TEST_STREAMEDCLIP_H
