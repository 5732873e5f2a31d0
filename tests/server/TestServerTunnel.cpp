// TestServerTunnel.cpp

#include "TestServerTunnel.h"

#include <sys/socket.h>

#include <cctype>

#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/WebSocket.h"
#include "Poco/StringTokenizer.h"

namespace wektest {

namespace {

// Packet kinds and the header's length.
constexpr int kData = 0;
constexpr int kOpen = 1;
constexpr int kClose = 2;
// Two 32-bit numbers, the kind and the connection id.
constexpr std::size_t kHeader = 8;

// How often the loops look at their stop flag.
constexpr int kPollMs = 100;
// Longest reads of a local connection and the longest tunnel id the path may hold.
constexpr int kReadChunk = 65536;
constexpr std::size_t kMaxTunnelId = 8;
constexpr std::size_t kMaxClientId = 32;

Poco::Timespan pollSpan() {
    return Poco::Timespan(0, kPollMs * 1000);
}

void putLE32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Starts at the highest byte and shifts down to the lowest. The cast to unsigned char matters: a
// byte of 0x80 held in a signed char would otherwise set all the higher bits. The caller must make
// sure that four bytes are there.
std::uint32_t getLE32(const std::string& in, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return value;
}

// The limit counts input bytes, so 64 gives up to 128 digits.
std::string hexPrefix(const std::string& bytes, std::size_t max) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < bytes.size() && i < max; ++i) {
        hex += digits[(static_cast<unsigned char>(bytes[i]) >> 4) & 0xF];
        hex += digits[static_cast<unsigned char>(bytes[i]) & 0xF];
    }
    return hex;
}

bool isIdText(const std::string& text, std::size_t maxLength) {
    if (text.empty() || text.size() > maxLength) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

// Takes digits only, so signs and spaces are refused. The limit of six digits keeps the value at
// 999999 or less, which std::stoi converts without overflow. On failure the value is left as it
// was.
bool readNumber(const std::string& text, int& value) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = std::stoi(text);
    return true;
}

}  // namespace

// Splits a path such as /ws/tunnel/abc/0/t1/80/8080 into client abc, type 0, tunnel t1, server
// port 80 and client port 8080. If a part is refused, valid stays false, but what was read so far
// remains for the event record.
TunnelPath parseTunnelPath(const std::string& path) {
    TunnelPath parsed;
    // The tokenizer below skips empty parts, so a doubled slash would otherwise pass unnoticed.
    if (path.find("//") != std::string::npos) return parsed;
    Poco::StringTokenizer parts(path, "/", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    if (parts.count() != 7 || parts[0] != "ws" || parts[1] != "tunnel") return parsed;
    parsed.clientId = parts[2];
    parsed.tunnelId = parts[4];
    parsed.valid = isIdText(parsed.clientId, kMaxClientId) && isIdText(parsed.tunnelId, kMaxTunnelId) &&
                   readNumber(parts[3], parsed.type) && readNumber(parts[5], parsed.serverPort) &&
                   readNumber(parts[6], parsed.clientPort);
    return parsed;
}

TestServerTunnel::TestServerTunnel(std::shared_ptr<TestServerConnection> connection, TestServerEvents& events,
                                   std::string path, int targetPort)
    : m_connection(std::move(connection)),
      m_events(events),
      m_path(std::move(path)),
      m_targetPort(targetPort) {}

// Covers the case where run is left by an exception: destroying a thread that is still joinable
// would end the process. After a normal run this does nothing.
TestServerTunnel::~TestServerTunnel() {
    closeAll();
}

// Reads packets from the WebSocket on the calling thread, while the acceptor and one reader for
// each local connection send in the other direction. An invalid path is recorded and its packets
// are still read, but no listener is opened for it.
void TestServerTunnel::run(const std::function<bool()>& stopping) {
    m_parsed = parseTunnelPath(m_path);
    Poco::JSON::Object::Ptr pathRecord = new Poco::JSON::Object;
    pathRecord->set("valid", m_parsed.valid);
    pathRecord->set("type", m_parsed.type);
    pathRecord->set("tunnelId", m_parsed.tunnelId);
    pathRecord->set("serverPort", m_parsed.serverPort);
    pathRecord->set("clientPort", m_parsed.clientPort);
    m_events.add("tunnel-path", pathRecord);

    if (m_parsed.valid && m_parsed.type == 0) {
        // Port 0 lets the system choose a free port, which the tunnel-listen event reports. That
        // event is added after listen, so whoever sees it can connect at once.
        m_listener.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
        m_listener.listen(64);
        m_listening = true;
        m_acceptor = std::thread([this] { acceptLoop(); });
        Poco::JSON::Object::Ptr listen = new Poco::JSON::Object;
        listen->set("port", static_cast<int>(m_listener.address().port()));
        listen->set("tunnelId", m_parsed.tunnelId);
        m_events.add("tunnel-listen", listen);
    }

    Poco::Net::WebSocket& socket = m_connection->socket();
    socket.setReceiveTimeout(pollSpan());
    Poco::Buffer<char> buffer(0);
    std::string reason = "stopped";
    while (!stopping() && !m_connection->dead()) {
        int flags = 0;
        int n = 0;
        try {
            buffer.resize(0);
            n = m_connection->receiveFrame(buffer, flags, pollSpan());
        } catch (const Poco::TimeoutException&) {
            continue;
        } catch (const Poco::Exception& e) {
            reason = e.displayText();
            break;
        }
        const int opcode = flags & Poco::Net::WebSocket::FRAME_OP_BITMASK;
        if (opcode == Poco::Net::WebSocket::FRAME_OP_CLOSE || (n == 0 && flags == 0)) {
            reason = opcode == Poco::Net::WebSocket::FRAME_OP_CLOSE ? "CLOSE" : "end of stream";
            break;
        }
        if (opcode == Poco::Net::WebSocket::FRAME_OP_PING || opcode == Poco::Net::WebSocket::FRAME_OP_PONG)
            continue;
        const std::string packet(buffer.begin(), static_cast<std::size_t>(n));
        Poco::JSON::Object::Ptr record = new Poco::JSON::Object;
        record->set("kind", "tunnel");
        record->set("bytes", n);
        // A packet too short for the header is still recorded, without these two fields, and
        // handlePacket then ignores it.
        if (packet.size() >= kHeader) {
            record->set("packet", static_cast<int>(getLE32(packet, 0)));
            // The id is unsigned and may exceed an int: 4294967295 would turn into -1 without the
            // wider type.
            record->set("connection", static_cast<Poco::Int64>(getLE32(packet, 4)));
        }
        record->set("hex", hexPrefix(packet, 64));
        m_events.add("frame", record);
        handlePacket(packet);
    }
    // Comes before the last two events, so once they appear the threads have ended and the local
    // port is closed.
    closeAll();
    Poco::JSON::Object::Ptr closed = new Poco::JSON::Object;
    closed->set("kind", "tunnel");
    closed->set("reason", reason);
    m_events.add("close", closed);
    Poco::JSON::Object::Ptr end = new Poco::JSON::Object;
    end->set("tunnelId", m_parsed.tunnelId);
    m_events.add("tunnel-end", end);
}

// Turns each local connection into a numbered tunnel connection. The poll returns at least every
// 100 ms, so the loop notices m_done and closeAll can join it.
void TestServerTunnel::acceptLoop() {
    while (!m_done.load()) {
        try {
            if (!m_listener.poll(pollSpan(), Poco::Net::Socket::SELECT_READ)) continue;
            Poco::Net::StreamSocket accepted = m_listener.acceptConnection();
            std::uint32_t id = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                id = m_nextId++;
            }
            // OPEN goes out before the connection's first DATA.
            sendPacket(kOpen, id);
            // Starts the reader thread, which may send data immediately.
            startLocal(id, accepted);
        } catch (const Poco::Exception&) {
            if (m_done.load()) return;
        }
    }
}

// Used for accepted connections and for those opened on the client's request. closeAll sets m_done
// before it takes the mutex, so a connection is either in the map in time to be closed there or is
// closed here.
void TestServerTunnel::startLocal(std::uint32_t id, const Poco::Net::StreamSocket& socket) {
    auto local = std::make_shared<Local>();
    local->id = id;
    local->socket = socket;
    local->socket.setNoDelay(true);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_done.load()) {
        local->socket.close();
        return;
    }
    m_locals[id] = local;
    // Started while the mutex is held, so closeAll cannot take the entry before its reader is set
    // and miss the join.
    local->reader = std::thread([this, local] { readLocal(local); });
}

// Passes local bytes on to the client until the socket ends; an exception counts as an end too.
// The thread holds its own reference to the connection. Both sides use exchange on the closed
// flag, so whichever comes first decides whether a CLOSE is still sent.
void TestServerTunnel::readLocal(std::shared_ptr<Local> local) {
    std::vector<char> chunk(kReadChunk);
    for (;;) {
        int n = 0;
        try {
            n = local->socket.receiveBytes(chunk.data(), static_cast<int>(chunk.size()));
        } catch (const Poco::Exception&) {
            n = 0;
        }
        if (n <= 0) break;
        // The flag may have changed while the read was blocked.
        if (local->closed.load()) break;
        sendPacket(kData, local->id, chunk.data(), static_cast<std::size_t>(n));
    }
    // The local end finished first: the client learns it; after the client's CLOSE nothing goes.
    if (!local->closed.exchange(true) && !m_done.load()) sendPacket(kClose, local->id);
}

void TestServerTunnel::handlePacket(const std::string& packet) {
    if (packet.size() < kHeader) return;
    const int kind = static_cast<int>(getLE32(packet, 0));
    const std::uint32_t id = getLE32(packet, 4);
    if (kind == kData) {
        std::shared_ptr<Local> local = find(id);
        if (!local || local->closed.load()) return;
        std::size_t done = kHeader;
        // One call may take only part of the data, so the rest is sent from where it stopped.
        while (done < packet.size()) {
            int n = 0;
            try {
                // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise
                // SIGPIPE could end the process.
                n = local->socket.sendBytes(packet.data() + done, static_cast<int>(packet.size() - done),
                                            MSG_NOSIGNAL);
            } catch (const Poco::Exception&) {
                n = -1;
            }
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    } else if (kind == kClose) {
        std::shared_ptr<Local> local = find(id);
        // Shutting down wakes the reader blocked in its receive but keeps the descriptor valid for
        // it. The socket itself is closed in closeAll, after the join.
        if (local && !local->closed.exchange(true)) ::shutdown(local->socket.impl()->sockfd(), SHUT_RDWR);
    } else if (kind == kOpen) {
        // Only a tunnel of type 1 with a target port connects on request; otherwise the client
        // gets a CLOSE for that id, as it does when the connection fails.
        if (m_parsed.type != 1 || m_targetPort <= 0) {
            sendPacket(kClose, id);
            return;
        }
        try {
            Poco::Net::StreamSocket socket;
            // Waits at most five seconds, and the tunnel reads no other packet meanwhile.
            socket.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(m_targetPort)),
                           Poco::Timespan(5, 0));
            startLocal(id, socket);
        } catch (const Poco::Exception&) {
            sendPacket(kClose, id);
        }
    }
}

// Called from the run, acceptor and reader threads. Without data the packet is just the header, as
// for OPEN and CLOSE.
void TestServerTunnel::sendPacket(int kind, std::uint32_t id, const char* data, std::size_t length) {
    std::string packet;
    putLE32(packet, static_cast<std::uint32_t>(kind));
    putLE32(packet, id);
    if (data) packet.append(data, length);
    m_connection->sendBinary(packet);
}

// The returned reference keeps the connection usable after the lock is released, even if closeAll
// empties the map.
std::shared_ptr<TestServerTunnel::Local> TestServerTunnel::find(std::uint32_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_locals.find(id);
    return it == m_locals.end() ? nullptr : it->second;
}

// Only the first call does the work. The acceptor is joined before its listener is closed and
// before the mutex is taken, since it uses both.
void TestServerTunnel::closeAll() {
    if (m_done.exchange(true)) return;
    if (m_acceptor.joinable()) m_acceptor.join();
    if (m_listening) m_listener.close();
    std::map<std::uint32_t, std::shared_ptr<Local>> locals;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        locals.swap(m_locals);
    }
    // All sockets are shut down before the first join, so the readers finish side by side and not
    // one after another.
    for (auto& entry : locals) {
        entry.second->closed = true;
        ::shutdown(entry.second->socket.impl()->sockfd(), SHUT_RDWR);
    }
    for (auto& entry : locals) {
        if (entry.second->reader.joinable()) entry.second->reader.join();
        entry.second->socket.close();
    }
}

}  // namespace wektest
