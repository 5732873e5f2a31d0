// JsBridgeGate.cpp

#include "JsBridgeGate.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "Poco/Exception.h"
#include "Poco/Net/HTTPServerConnection.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Timespan.h"
#include "WekLogger.h"

namespace wek {

namespace {

// Name in front of the gate's lines.
const char* const kName = "JsBridge";
// How soon the accepting thread notices a stop while nothing happens.
constexpr int kIdlePollMs = 100;
// How soon more bytes of a head that came in part are looked at: the bytes already there keep
// the socket readable, so such a connection is looked at on a tick rather than on its events.
constexpr int kRecheckMs = 20;
// Connections accepted in one round before the waiting ones are looked at again.
constexpr int kMaxAcceptsPerRound = 64;
// The thread pool keeps one worker; idle ones beyond it end after this many seconds.
constexpr int kWorkerIdleSeconds = 30;

long long steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One request served on a worker thread; deletes itself when done.
class BridgeRequestJob : public Poco::Runnable {
public:
    BridgeRequestJob(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                     Poco::Net::HTTPRequestHandlerFactory::Ptr factory)
        : m_socket(socket), m_params(std::move(params)), m_factory(std::move(factory)) {}

    void run() override {
        try {
            // Exactly one request: the parameters allow no keep-alive.
            Poco::Net::HTTPServerConnection connection(m_socket, m_params, m_factory);
            connection.run();
        } catch (...) {
            // A peer that went away: nothing to answer.
        }
        delete this;
    }

private:
    Poco::Net::StreamSocket m_socket;
    Poco::Net::HTTPServerParams::Ptr m_params;
    Poco::Net::HTTPRequestHandlerFactory::Ptr m_factory;
};

void closeQuietly(Poco::Net::StreamSocket& socket) {
    try {
        socket.close();
    } catch (...) {
    }
}

}  // namespace

JsBridgeGate::JsBridgeGate(const Poco::Net::ServerSocket& socket,
                           Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                           Poco::Net::HTTPServerParams::Ptr params)
    : m_socket(socket),
      m_factory(std::move(factory)),
      m_params(std::move(params)),
      m_workers("JsBridge", 1, kWorkers, kWorkerIdleSeconds),
      m_thread("JsBridgeGate") {}

JsBridgeGate::~JsBridgeGate() {
    try {
        stop();
    } catch (...) {
    }
}

void JsBridgeGate::start() {
    m_socket.setBlocking(false);
    m_stopping = false;
    m_thread.start(*this);
    m_started = true;
}

void JsBridgeGate::stop() {
    m_stopping = true;
    if (m_started) {
        m_thread.join();
        m_started = false;
    }
    closeAll();
    m_workers.joinAll();
}

std::size_t JsBridgeGate::requestHeadEnd(const char* data, std::size_t size) {
    static const char kEnd[] = "\r\n\r\n";
    constexpr std::size_t kEndLength = sizeof kEnd - 1;
    if (size < kEndLength) return 0;
    for (std::size_t i = 0; i + kEndLength <= size; ++i)
        if (std::memcmp(data + i, kEnd, kEndLength) == 0) return i + kEndLength;
    return 0;
}

void JsBridgeGate::run() {
    std::vector<pollfd> fds;
    while (!m_stopping.load()) {
        fds.clear();
        // While complete heads take every place, new connections wait in the listening queue.
        const short acceptEvents = fullOfCompleteHeads() ? 0 : POLLIN;
        fds.push_back(pollfd{m_socket.impl()->sockfd(), acceptEvents, 0});
        bool partial = false;
        for (const Pending& pending : m_pending) {
            // A head that came in part keeps its socket readable: asking for POLLIN there would
            // end every poll at once and spin this thread, so it waits for the tick (a hang-up
            // or an error still ends the poll).
            const short events = pending.seen > 0 ? 0 : POLLIN;
            fds.push_back(pollfd{pending.socket.impl()->sockfd(), events, 0});
            if (pending.seen > 0) partial = true;
        }
        const int ready = ::poll(fds.data(), fds.size(), partial ? kRecheckMs : kIdlePollMs);
        if (ready < 0 && errno != EINTR) {
            WEK_LOG(WEK_LOG_ERROR, kName << ": Waiting for connections failed: " << std::strerror(errno));
            break;
        }
        const long long now = steadyMs();
        // The waiting connections first (the poll results follow their order), then new ones.
        std::deque<Pending> kept;
        for (std::size_t i = 0; i < m_pending.size(); ++i) {
            Pending& pending = m_pending[i];
            const bool signalled = fds[i + 1].revents != 0;
            if ((signalled || pending.seen > 0) && examine(pending)) continue;
            if (now >= pending.deadlineMs) {
                closeQuietly(pending.socket);
                continue;
            }
            kept.push_back(std::move(pending));
        }
        m_pending.swap(kept);
        if (fds[0].revents & POLLIN) acceptNew(now);
        m_pendingCount = m_pending.size();
        m_rounds.fetch_add(1);
    }
}

bool JsBridgeGate::examine(Pending& pending) {
    char buffer[kMaxHeadBytes];
    const ssize_t n = ::recv(pending.socket.impl()->sockfd(), buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    if (n <= 0) {
        // Closed or failed before a whole head came.
        closeQuietly(pending.socket);
        return true;
    }
    pending.seen = static_cast<std::size_t>(n);
    if (requestHeadEnd(buffer, pending.seen) != 0) {
        pending.complete = true;
        return serve(pending);
    }
    if (pending.seen >= kMaxHeadBytes) {
        WEK_LOG(WEK_LOG_DEBUG, kName << ": Closing a connection whose request head is too long");
        closeQuietly(pending.socket);
        return true;
    }
    return false;
}

bool JsBridgeGate::serve(Pending& pending) {
    auto* job = new BridgeRequestJob(pending.socket, m_params, m_factory);
    try {
        pending.socket.setSendTimeout(Poco::Timespan(static_cast<long>(kSendTimeoutMs) * 1000));
        m_workers.start(*job);
    } catch (const Poco::NoThreadAvailableException&) {
        // Every worker is busy: the head stays here until one is free.
        delete job;
        return false;
    } catch (const Poco::Exception&) {
        delete job;
        closeQuietly(pending.socket);
    }
    return true;
}

void JsBridgeGate::acceptNew(long long nowMs) {
    for (int i = 0; i < kMaxAcceptsPerRound && !fullOfCompleteHeads(); ++i) {
        Poco::Net::StreamSocket socket;
        try {
            socket = m_socket.acceptConnection();
        } catch (const Poco::Exception&) {
            // Nothing more to accept now (or the connection was gone before it was accepted).
            return;
        }
        admit(std::move(socket), nowMs);
    }
}

void JsBridgeGate::admit(Poco::Net::StreamSocket socket, long long nowMs) {
    Pending fresh;
    try {
        fresh.peer = socket.peerAddress().host().toString();
    } catch (const Poco::Exception&) {
        closeQuietly(socket);
        return;
    }
    fresh.socket = std::move(socket);
    fresh.deadlineMs = nowMs + kHeadTimeoutMs;
    // A head that is already here goes to a free worker at once.
    if (examine(fresh)) return;
    std::size_t fromPeer = 0;
    for (const Pending& pending : m_pending)
        if (pending.peer == fresh.peer) ++fromPeer;
    if (fromPeer >= kMaxPendingPerPeer && !makeRoom(fresh.peer) && !fresh.complete) {
        // Every place of this peer holds a complete head: the newcomer is the one to go.
        closeQuietly(fresh.socket);
        return;
    }
    if (m_pending.size() >= kMaxPending && !makeRoom(std::string()) && !fresh.complete) {
        closeQuietly(fresh.socket);
        return;
    }
    m_pending.push_back(std::move(fresh));
}

bool JsBridgeGate::makeRoom(const std::string& peer) {
    const auto concerned = [&peer](const Pending& pending) { return peer.empty() || pending.peer == peer; };
    // What a connection sent may have become a whole head since it was last looked at.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (!concerned(*it)) continue;
        if (it->complete ? serve(*it) : examine(*it)) {
            m_pending.erase(it);
            return true;
        }
    }
    for (const bool silent : {true, false}) {
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (!concerned(*it) || it->complete || (silent && it->seen > 0)) continue;
            closeQuietly(it->socket);
            m_pending.erase(it);
            return true;
        }
    }
    return false;
}

bool JsBridgeGate::fullOfCompleteHeads() const {
    if (m_pending.size() < kMaxPending) return false;
    for (const Pending& pending : m_pending)
        if (!pending.complete) return false;
    return true;
}

void JsBridgeGate::closeAll() {
    for (Pending& pending : m_pending) closeQuietly(pending.socket);
    m_pending.clear();
    m_pendingCount = 0;
}

}  // namespace wek
