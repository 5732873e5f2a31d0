// TestServerSockets.cpp
//
// The server's side of the control, video and tunnel sockets, and the commands. Message keys and
// type codes are spelled here from the protocol's tables, on purpose not taken from the client.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "Poco/JSON/Parser.h"
#include "Poco/StringTokenizer.h"
#include "TestServer.h"
#include "TestServerTunnel.h"

namespace wektest {

namespace {

// Message type codes.
constexpr int kClientVideoSetup = 12;
constexpr int kClientStartVideo = 14;
constexpr int kClientStats = 16;
constexpr int kClientParamChange = 88;
// The server sends this code itself, from the "91" command. An incoming 91 is recorded like other
// control frames and has no further effect.
constexpr int kClientClose = 91;
constexpr int kServerClientId = 100;
constexpr int kServerParams = 101;
constexpr int kServerStreamParams = 102;
constexpr int kServerError = 109;
constexpr int kServerStatRequest = 122;
constexpr int kServerCopyData = 206;
constexpr int kTunnelCommand = 300;

// The wishes of a client's stream change request (88), each recorded under its own name when
// the request carries it.
#define VELMORA_PARAM_CHANGE_KEYS(X) \
    X("ChFr", "frameRate")           \
    X("ChBr", "bitRate")             \
    X("ChQt", "quality")             \
    X("VConf", "streamSpec")

// The stream configuration number of the first stream parameters; each size change counts on.
constexpr int kFirstConfiguration = 1;

// Tunnel packet kinds.
constexpr int kTunnelData = 0;
constexpr int kTunnelOpen = 1;
constexpr int kTunnelClose = 2;

// Clipboard text goes out in fragments of this many bytes.
constexpr size_t kCopyFragment = 4096;
// How often the control loop looks at its stop flag and the statistics timer.
constexpr int kControlPollMs = 100;
// With this value the longest wait before a size change comes to 30 * 1000 = 30000 ms.
constexpr int kStatIntervalMs = 1000;
// Longest wait for the client's statistics to count every frame before a size change.
constexpr int kSizeChangeWaitMs = 30 * kStatIntervalMs;

// Stringifies without indentation, so each message is one compact line of JSON.
std::string text(const Poco::JSON::Object& object) {
    std::ostringstream out;
    object.stringify(out);
    return out.str();
}

// Writes the lowest byte first whatever the host's byte order: 300 is 0x12C and becomes the bytes
// 2C 01 00 00.
void putLE32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

// The client id message goes first and the screens follow. The results of the sends are not looked
// at here; a broken connection shows up later, in the loop that serves it.
void TestServer::sendInitialMessages(TestServerConnection& connection, const std::string& clientId) {
    Poco::JSON::Object id;
    id.set("type", kServerClientId);
    id.set("NetProtVer", "5.0");
    id.set("SvrVer", "16.0.0");
    id.set("Paused", 0);
    id.set("ClntID", clientId);
    id.set("ClntIsHost", 1);
    connection.sendText(text(id));
    sendScreens(connection, screens());
}

// Announces the number of screens once, then sends each screen its setup message followed by its
// stream parameters, numbered from the first configuration. Returns true only when every send
// succeeded. It also runs again on a live connection, for the "screens" command.
bool TestServer::sendScreens(TestServerConnection& connection, int screens) {
    Poco::JSON::Object params;
    params.set("type", kServerParams);
    params.set("SvrPNumScrs", screens);
    params.set("SvrPFeatures", kServerFeatures);
    bool sent = connection.sendText(text(params));

    for (int screen = 0; screen < screens; ++screen) {
        Poco::JSON::Object setup;
        setup.set("type", kClientVideoSetup);
        setup.set("session", screen);
        // The send stands to the left of && so that it still happens after an earlier one has
        // failed; swapping the operands would skip the remaining messages.
        sent = connection.sendText(text(setup)) && sent;
        sent = connection.sendText(
                   streamParams(screen, kFirstConfiguration, clip(screen).width, clip(screen).height)) &&
               sent;
    }
    return sent;
}

// Builds the message for the first announcement as well as for a size change, so the size comes
// from the caller while the stream specification comes from the screen's clip. The same width and
// height fill both pairs of size fields.
std::string TestServer::streamParams(int screen, int configuration, int width, int height) const {
    Poco::JSON::Object stream;
    stream.set("type", kServerStreamParams);
    stream.set("session", screen);
    stream.set("SrvVSCnfNo", configuration);
    // An fps option of 0 means that runVideo sends unpaced, but the message still needs a rate, so
    // it reports 30.
    stream.set("SrvVSFr", m_options.fps > 0 ? m_options.fps : 30);
    stream.set("SrvVSQual", 21);
    stream.set("SrvVSWth", width);
    stream.set("SrvVSHgt", height);
    stream.set("SrvVSOWth", width);
    stream.set("SrvVSOHgt", height);
    stream.set("VConf", clip(screen).vconf);
    return text(stream);
}

// Sends one request for each screen. m_frameNumber is a single counter that all video workers
// raise, so with two screens that have sent 50 frames each, both requests carry about 100 and not
// 50.
void TestServer::sendStatRequests(TestServerConnection& connection) {
    const int fps = m_options.fps > 0 ? m_options.fps : 30;
    const int count = screens();
    for (int screen = 0; screen < count; ++screen) {
        Poco::JSON::Object request;
        request.set("type", kServerStatRequest);
        request.set("session", screen);
        request.set("StatSvrFrNo", static_cast<Poco::Int64>(m_frameNumber.load()));
        request.set("StatClCnt", 1);
        request.set("StatSFrmPI", fps);
        request.set("StatCFrmPI", fps);
        request.set("StatFrmPI", fps);
        request.set("StatBPI", 0);
        request.set("StatOnlyAck", 0);
        connection.sendText(text(request));
    }
}

// Called from the control loop to release a video worker held in waitForStart. The screen number
// comes from the client's message, so one outside the list is ignored. The flag is set under the
// mutex, which keeps a waiter from missing it between its test and its sleep.
void TestServer::startStream(int screen) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (screen < 0 || screen >= static_cast<int>(m_streaming.size())) return;
        m_streaming[static_cast<size_t>(screen)] = true;
    }
    m_changed.notify_all();
}

// Stores the client's latest count in place of the previous one, without adding them up, and wakes
// a changeSize that waits for it to reach the number of units sent.
void TestServer::takeClientFrames(int screen, long long frames) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (screen < 0 || screen >= static_cast<int>(m_clientFrames.size())) return;
        m_clientFrames[static_cast<size_t>(screen)] = frames;
    }
    m_changed.notify_all();
}

// Runs on the video worker's thread and holds the stream between two sizes: it waits for the
// client to catch up, announces the new size on the control socket and waits for a new start
// request. False tells runVideo to end. The sent argument is the number of units this worker has
// sent so far, the figure the client's count is compared with.
bool TestServer::changeSize(TestServerConnection& video, long long sent, int configuration, int width,
                            int height) {
    if (video.screen < 0 || video.screen >= static_cast<int>(m_clientFrames.size())) return false;
    const size_t screen = static_cast<size_t>(video.screen);
    // The decoder the client restarts for the new size drops what it still has queued: wait
    // until the client's statistics count every access unit of the old size as taken (a client
    // that dropped some never counts them all: the size changes after a while anyway).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSizeChangeWaitMs);
    // Each wait lasts at most 100 ms because a client that closes its socket does not signal
    // m_changed; clientGone has to look for that between the waits. Leaving the loop does not
    // prove that the count was reached, so stop and dead are tested again below.
    while (std::chrono::steady_clock::now() < giveUp) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_changed.wait_for(lock, std::chrono::milliseconds(kControlPollMs),
                               [&] { return m_stopping || video.dead() || m_clientFrames[screen] >= sent; }))
            break;
        // Released first, so that polling the socket and recording its end do not hold up threads
        // that need the mutex.
        lock.unlock();
        if (clientGone(video)) return false;
    }
    // Holds its own reference, so the connection stays alive once the lock is gone and the send
    // can happen without holding the mutex.
    std::shared_ptr<TestServerConnection> control;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping || video.dead()) return false;
        // The stream goes on when the client asks for it again.
        m_streaming[screen] = false;
        // The control connection belongs to the same client when the id it was given equals the id
        // the video socket came with. If several match, the last one is used; if none does, the
        // size change fails.
        for (const auto& connection : m_connections)
            if (connection->kind() == "control" && connection->givenId == video.clientId)
                control = connection;
    }
    if (!control || !control->sendText(streamParams(video.screen, configuration, width, height)))
        return false;
    return waitForStart(video);
}

// Returns true once the screen's flag is set and leaves it set, so a later call returns at once
// unless changeSize has cleared it in between. A screen number outside the list never counts as
// started; such a worker waits until the server stops or the client goes.
bool TestServer::waitForStart(TestServerConnection& video) {
    const int screen = video.screen;
    // A client that closes the socket before it asked for the video ends the wait too: the
    // socket's worker must not stay behind for the rest of the server's life.
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::milliseconds(kControlPollMs), [&] {
                return m_stopping || video.dead() ||
                       (screen >= 0 && screen < static_cast<int>(m_streaming.size()) &&
                        m_streaming[static_cast<size_t>(screen)]);
            });
            // Tested before the start flag, so a stop wins when both have happened.
            if (m_stopping || video.dead()) return false;
            if (screen >= 0 && screen < static_cast<int>(m_streaming.size()) &&
                m_streaming[static_cast<size_t>(screen)])
                return true;
        }
        if (clientGone(video)) return false;
    }
}

// Serves one control connection until it ends or the server stops. Each pass checks for a stop,
// sends statistics requests when they are due, and reads at most one frame. Start requests and
// frame counts found there are passed on to the video workers through shared state.
void TestServer::runControl(std::shared_ptr<TestServerConnection> connection) {
    if (m_options.failing("stop-reading", "control")) {
        // The client's writes fill the socket buffers and then block.
        while (!waitStopping(kControlPollMs) && !connection->dead()) {
        }
        return;
    }

    // Poco's Timespan takes seconds and microseconds, so 100 * 1000 is a tenth of a second.
    // Without this limit a silent client would hold up both the stop check and the statistics.
    connection->socket().setReceiveTimeout(Poco::Timespan(0, kControlPollMs * 1000));
    auto nextStat = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStatIntervalMs);
    Poco::Buffer<char> buffer(0);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) return;
        }
        // Leaves without a close event; the exits further down record one with their reason.
        if (connection->dead()) break;
        if (std::chrono::steady_clock::now() >= nextStat) {
            sendStatRequests(*connection);
            // Counts on from the planned time and not from now, so small delays do not add up.
            // After a stall of three seconds the missed requests go out on successive passes until
            // the schedule is met again.
            nextStat += std::chrono::milliseconds(kStatIntervalMs);
        }
        int flags = 0;
        int n = 0;
        try {
            // Empties the buffer for each frame, since the message is taken from its beginning.
            buffer.resize(0);
            n = connection->receiveFrame(buffer, flags, Poco::Timespan(0, kControlPollMs * 1000));
        } catch (const Poco::TimeoutException&) {
            continue;
        } catch (const Poco::Exception& e) {
            Poco::JSON::Object::Ptr closed = new Poco::JSON::Object;
            closed->set("kind", "control");
            closed->set("reason", e.displayText());
            m_events.add("close", closed);
            return;
        }
        const int opcode = flags & Poco::Net::WebSocket::FRAME_OP_BITMASK;
        // Zero bytes with zero flags means that the peer ended the stream. An empty text frame
        // also has zero bytes, but its flags hold the final bit and the opcode, so it is not
        // mistaken for the end.
        if (opcode == Poco::Net::WebSocket::FRAME_OP_CLOSE || (n == 0 && flags == 0)) {
            Poco::JSON::Object::Ptr closed = new Poco::JSON::Object;
            closed->set("kind", "control");
            closed->set("reason", opcode == Poco::Net::WebSocket::FRAME_OP_CLOSE ? "CLOSE" : "end of stream");
            m_events.add("close", closed);
            return;
        }
        if (opcode == Poco::Net::WebSocket::FRAME_OP_PING || opcode == Poco::Net::WebSocket::FRAME_OP_PONG)
            continue;
        const std::string message(buffer.begin(), static_cast<size_t>(n));
        Poco::JSON::Object::Ptr record = new Poco::JSON::Object;
        record->set("kind", "control");
        record->set("text", message);
        // These values stand when the message lacks a field or is not JSON. Such a text is still
        // recorded, with type -1; a start request without a session counts for screen 0, and -1
        // means that no frame count came.
        int type = -1;
        int screen = 0;
        long long clientFrames = -1;
        // Fields read before an exception keep their values, so a message that fails halfway is
        // recorded with what was understood.
        try {
            Poco::JSON::Object::Ptr parsed =
                Poco::JSON::Parser().parse(message).extract<Poco::JSON::Object::Ptr>();
            type = parsed->getValue<int>("type");
            if (parsed->has("session")) {
                screen = parsed->getValue<int>("session");
                record->set("screen", screen);
            }
            if (type == kClientStats && parsed->has("CSFno"))
                clientFrames = parsed->getValue<Poco::Int64>("CSFno");
            if (type == kClientParamChange) {
// Expands to one test for each key in the table. A request with ChBr of 5000 and no other wish
// adds only bitRate 5000 to the record, so an absent wish can be told from one of zero.
#define VELMORA_RECORD_PARAM_CHANGE(key, name) \
    if (parsed->has(key)) record->set(name, parsed->get(key));
                VELMORA_PARAM_CHANGE_KEYS(VELMORA_RECORD_PARAM_CHANGE)
#undef VELMORA_RECORD_PARAM_CHANGE
            }
        } catch (const std::exception&) {
        }
        record->set("type", type);
        // Recorded before it is acted on, so the request's event comes ahead of the video events
        // it sets off.
        m_events.add("frame", record);
        if (type == kClientStartVideo) startStream(screen);
        if (clientFrames >= 0) takeClientFrames(screen, clientFrames);
    }
}

// Sends one screen's clip over one video socket, from the client's start request to the end of the
// connection. With an fps above 0 the clip repeats at that rate; with 0 it goes out once, as fast
// as the socket takes it, and the socket then stays open.
void TestServer::runVideo(std::shared_ptr<TestServerConnection> connection) {
    const int screen = connection->screen;
    if (!waitForStart(*connection)) return;
    // Called after a successful send, so a video event means that the unit was handed to the
    // socket.
    auto record = [&](long long frame, size_t bytes) {
        Poco::JSON::Object::Ptr sent = new Poco::JSON::Object;
        sent->set("screen", screen);
        sent->set("frame", static_cast<Poco::Int64>(frame));
        sent->set("bytes", static_cast<Poco::UInt64>(bytes));
        m_events.add("video", sent);
    };
    if (m_options.failing("video-oversize", "video")) {
        const std::string big(static_cast<size_t>(kOversizeFrame), '\0');
        if (!connection->sendBinary(big)) return;
        // Frame number -1 sets the oversized message apart from the clip's units, which count from
        // 0. It is not added to the sent count either.
        record(-1, big.size());
    }
    auto start = std::chrono::steady_clock::now();
    const H264Clip& clip = this->clip(screen);
    const size_t count = clip.accessUnits.size();
    // The picture size of each access unit's stretch of the clip: where it changes, the new size
    // goes out first, as stream parameters, and the stream resumes when the client asks for it.
    int width = clip.width;
    int height = clip.height;
    int configuration = kFirstConfiguration;
    long long sent = 0;
    for (long long frame = 0;; ++frame) {
        if (m_options.fps == 0 && frame >= static_cast<long long>(count)) break;
        // The frame number keeps growing while the index wraps: in a clip of 300 units, frame 650
        // is unit 50.
        const size_t index = static_cast<size_t>(frame) % count;
        // Unit 0 goes back to the clip's own size, and other units keep the current size unless a
        // change begins there. Take a clip of 300 units that shrinks at unit 100: frame 100
        // announces the small size as configuration 2, and frame 300 announces the original size
        // as configuration 3. Frame 0 already matches the initial parameters and announces
        // nothing.
        int nextWidth = index == 0 ? clip.width : width;
        int nextHeight = index == 0 ? clip.height : height;
        for (const H264Clip::SizeChange& change : clip.sizeChanges)
            if (change.firstUnit == index) {
                nextWidth = change.width;
                nextHeight = change.height;
            }
        if (nextWidth != width || nextHeight != height) {
            if (!changeSize(*connection, sent, ++configuration, nextWidth, nextHeight)) return;
            width = nextWidth;
            height = nextHeight;
            // The frame rate counts on from the restart.
            if (m_options.fps > 0)
                start = std::chrono::steady_clock::now() -
                        std::chrono::microseconds(frame * 1000000LL / m_options.fps);
        }
        if (m_options.fps > 0) {
            // Each due time is counted from the start and not from the previous frame, so lateness
            // does not build up: frame 45 at 30 fps is due 1.5 seconds after it. After a size
            // change the start is moved back by the frames already played, which makes the current
            // frame due at once and avoids a burst to make up for the pause.
            const auto due = start + std::chrono::microseconds(frame * 1000000LL / m_options.fps);
            std::unique_lock<std::mutex> lock(m_mutex);
            // The condition variable is also signalled for starts and frame counts. The predicate
            // sends the worker back to sleep on those, and only a stop cuts the wait short.
            m_changed.wait_until(lock, due, [this] { return m_stopping; });
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) return;
        }
        const std::string& unit = clip.accessUnits[index];
        if (!connection->sendBinary(unit)) {
            Poco::JSON::Object::Ptr closed = new Poco::JSON::Object;
            closed->set("kind", "video");
            closed->set("screen", screen);
            closed->set("reason", "send failed");
            m_events.add("close", closed);
            return;
        }
        // This count belongs to the one stream and is what changeSize compares; m_frameNumber
        // below is shared by all video workers.
        ++sent;
        ++m_frameNumber;
        record(frame, unit.size());
    }
    // The clip went out once: wait for the end.
    while (!waitStopping(kControlPollMs) && !connection->dead() && !clientGone(*connection)) {
    }
}

// Polls without waiting. When the client is gone this also records the close and drops the
// connection, so callers must stop using the socket after true. It suits video sockets only: on a
// control or tunnel socket, readable data is ordinary traffic.
bool TestServer::clientGone(TestServerConnection& connection) {
    // The client writes nothing on a video socket after its ticket: anything to read is its
    // CLOSE frame or the end of the stream.
    bool gone = false;
    try {
        gone = connection.socket().poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ);
    } catch (const Poco::Exception&) {
        // A socket that can no longer be polled is treated like a closed one.
        gone = true;
    }
    if (gone) {
        Poco::JSON::Object::Ptr closed = new Poco::JSON::Object;
        closed->set("kind", "video");
        closed->set("screen", connection.screen);
        closed->set("reason", "client closed");
        m_events.add("close", closed);
        connection.drop();
    }
    return gone;
}

void TestServer::runTunnel(std::shared_ptr<TestServerConnection> connection) {
    // The tunnel gets the path without the server's prefix, because its parser expects "ws" as the
    // first part.
    TestServerTunnel tunnel(connection, m_events, connection->path().substr(m_options.prefix.size()),
                            m_options.tunnelTargetPort);
    tunnel.run([this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopping;
    });
}

// Carries out one line of text and returns whether it took effect; an unknown command or one with
// wrong arguments gives false. Either way the line and its result are recorded. Connections are
// collected under the mutex and used after its release, so a slow send does not block the other
// workers.
bool TestServer::command(const std::string& line) {
    Poco::StringTokenizer words(line, " ",
                                Poco::StringTokenizer::TOK_IGNORE_EMPTY | Poco::StringTokenizer::TOK_TRIM);
    bool ok = false;
    const std::string first = words.count() > 0 ? words[0] : "";
    if (first == "copy") {
        // Taken from the raw line and not from the words, so runs of spaces inside the text
        // survive. The 5 skips "copy" and one space.
        const std::string data = line.size() > 5 ? line.substr(line.find("copy") + 5) : std::string();
        // Rounds up: 4096 bytes make one fragment and 4097 make two. Empty text still makes one,
        // so the client receives an empty clipboard and not silence.
        const size_t total = data.empty() ? 1 : (data.size() + kCopyFragment - 1) / kCopyFragment;
        ok = true;
        for (size_t i = 0; i < total; ++i) {
            Poco::JSON::Object copy;
            copy.set("type", kServerCopyData);
            copy.set("SvrCpyNum", static_cast<int>(i + 1));
            copy.set("SvrCpyTotal", static_cast<int>(total));
            // The last fragment may be shorter, as substr stops at the end of the data.
            copy.set("SvrCpyData", data.substr(i * kCopyFragment, kCopyFragment));
            ok = sendToAll("control", text(copy), false) && ok;
        }
    } else if (first == "91") {
        Poco::JSON::Object close;
        close.set("type", kClientClose);
        ok = sendToAll("control", text(close), false);
    } else if (first == "109") {
        Poco::JSON::Object error;
        error.set("type", kServerError);
        // Without a second word the error is for screen 0.
        error.set("session", words.count() > 1 ? std::atoi(words[1].c_str()) : 0);
        ok = sendToAll("control", text(error), false);
    } else if (first == "screens" && words.count() == 2) {
        // A word that is no number becomes 0, which the range check refuses.
        const int count = std::atoi(words[1].c_str());
        if (count >= 1 && count <= TestServerOptions::kMaxScreens) {
            std::vector<std::shared_ptr<TestServerConnection>> targets;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Changed under the same lock that collects the control connections, so the new
                // count and the list of those to be told belong to one moment.
                m_screens = count;
                for (const auto& connection : m_connections)
                    if (connection->kind() == "control") targets.push_back(connection);
            }
            // One connection that took all the messages is enough for success, and a failure does
            // not stop the others.
            for (auto& connection : targets) ok = sendScreens(*connection, count) || ok;
        }
    } else if (first == "tunnel" && words.count() >= 3 && (words[1] == "open" || words[1] == "close")) {
        Poco::JSON::Object tunnel;
        tunnel.set("type", kTunnelCommand);
        tunnel.set("TunnelId", words[2]);
        // This field has its own numbering, with 0 for open and 1 for close; the tunnel packets
        // use 1 and 2.
        tunnel.set("TunnelCmd", words[1] == "open" ? 0 : 1);
        ok = sendToAll("control", text(tunnel), false);
    } else if (first == "tunnel" && words.count() == 2 && words[1] == "drop") {
        std::vector<std::shared_ptr<TestServerConnection>> targets;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& connection : m_connections)
                if (connection->kind() == "tunnel") targets.push_back(connection);
        }
        for (auto& connection : targets) connection->drop();
        ok = !targets.empty();
    } else if (first == "tunnel" && words.count() >= 4 && words[1] == "send") {
        // A word other than "open" or "close" makes a data packet.
        const int kind = words[2] == "open" ? kTunnelOpen : words[2] == "close" ? kTunnelClose : kTunnelData;
        std::string packet;
        // The packet is the kind and the connection number, four bytes each, then the payload.
        // "tunnel send data 3 hi" gives 00 00 00 00, 03 00 00 00 and the two bytes of "hi", ten in
        // all.
        putLE32(packet, static_cast<std::uint32_t>(kind));
        putLE32(packet, static_cast<std::uint32_t>(std::strtoul(words[3].c_str(), nullptr, 10)));
        if (words.count() > 4) {
            // The search starts behind the connection number, so a payload that repeats an earlier
            // word, such as "data", is found in the right place. The rest of the line goes out
            // with its spaces.
            const size_t at = line.find(words[4], line.find(words[3]) + words[3].size());
            packet += line.substr(at);
        }
        ok = sendToAll("tunnel", packet, true);
    } else if (first == "CLOSE") {
        std::vector<std::shared_ptr<TestServerConnection>> targets;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            targets = m_connections;
        }
        // 1000 is the WebSocket status for a normal closure. It goes to connections of every kind.
        for (auto& connection : targets) ok = connection->sendClose(1000) || ok;
    } else if (first == "reset") {
        std::vector<std::shared_ptr<TestServerConnection>> targets;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            targets = m_connections;
        }
        // Drops them without sending a CLOSE first, and succeeds even when nothing is connected.
        for (auto& connection : targets) connection->drop();
        ok = true;
    } else if (!first.empty() && first[0] == '{') {
        // Goes out exactly as typed and is not parsed, so malformed JSON can be sent too.
        ok = sendToAll("control", line, false);
    }
    Poco::JSON::Object::Ptr record = new Poco::JSON::Object;
    record->set("line", line);
    record->set("ok", ok);
    m_events.add("command", record);
    return ok;
}

}  // namespace wektest
