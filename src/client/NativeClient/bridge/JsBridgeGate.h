// JsBridgeGate.h
//
// The connection handling of the js-bridge endpoint, in front of its HTTP request handling: one
// thread accepts the connections and waits, for all of them at once, until each has sent a whole
// request head; only then does the connection go to one of a few workers, which serve exactly
// that one request (HTTPServerConnection with the endpoint's parameters, no keep-alive) and end
// the connection unless the request upgraded it. So idle or slow local peers never hold a worker:
//
// - a connection whose head is not complete within kHeadTimeoutMs, or is longer than
//   kMaxHeadBytes, is closed without an answer;
// - at most kMaxPending connections wait for their head, at most kMaxPendingPerPeer from one
//   peer address. A new connection beyond either bound makes room by closing a waiting one (of
//   that peer, or of all) whose head is not complete, its bytes looked at again just then: the
//   oldest that sent nothing, else the oldest with part of a head, else the new one itself. A
//   connection whose whole head is here is never closed for room, so the page, which sends its
//   request at once, is served however many connections arrive behind it: a complete new one
//   may stay beyond its peer's bound (and, when the last waiting heads completed while room was
//   being made, one beyond kMaxPending); while complete heads take all kMaxPending places, no
//   connection is accepted (they wait in the listening queue);
// - at most kWorkers requests are served at a time; a complete head waits for a free worker.
//
//     JsBridgeGate gate(socket, factory, params);   // socket bound and listening
//     gate.start();
//     ...
//     gate.stop();                                  // also run by the destructor
//
// Threads: start and stop on one thread (the endpoint's owner); pendingConnections from any.
// The gate logs no request bytes.

#ifndef WEK_JSBRIDGEGATE_H
#define WEK_JSBRIDGEGATE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/HTTPServerParams.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Runnable.h"
#include "Poco/Thread.h"
#include "Poco/ThreadPool.h"

namespace wek {

class JsBridgeGate : public Poco::Runnable {
public:
    // A page sends its whole request head at once: a few seconds is generous.
    static constexpr int kHeadTimeoutMs = 3000;
    // The page's upgrade request is a few hundred bytes; the HTTP reader allows 8 KiB per field.
    static constexpr std::size_t kMaxHeadBytes = 16384;
    // Connections waiting for their head, in all and from one peer address.
    static constexpr std::size_t kMaxPending = 64;
    static constexpr std::size_t kMaxPendingPerPeer = 32;
    // Requests served at a time: each only answers a head that is already here.
    static constexpr int kWorkers = 4;
    // How long an answer may wait for a peer that does not read.
    static constexpr int kSendTimeoutMs = 3000;

    // Takes a copy of the listening socket (non-blocking from start on), the handler factory and
    // the parameters the workers use. Nothing runs yet.
    JsBridgeGate(const Poco::Net::ServerSocket& socket, Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                 Poco::Net::HTTPServerParams::Ptr params);
    // Stops as stop() does.
    ~JsBridgeGate() override;

    JsBridgeGate(const JsBridgeGate&) = delete;
    JsBridgeGate& operator=(const JsBridgeGate&) = delete;

    // Starts the accepting thread. Throws Poco::Exception when the thread cannot be started.
    void start();
    // Stops accepting, closes the connections still waiting for their head, and waits for the
    // requests being served (each bounded by the send and receive time-outs). Idempotent.
    void stop();

    // Connections waiting for their head now. Any thread.
    std::size_t pendingConnections() const { return m_pendingCount.load(); }
    // Rounds the accepting thread has made (each ends a wait for the network or for its tick).
    // Any thread; for tests and diagnosis.
    std::uint64_t rounds() const { return m_rounds.load(); }

    // The end of the request head in `data` (the offset behind its empty line "\r\n\r\n"), or 0
    // when the head is not complete. Any bytes.
    static std::size_t requestHeadEnd(const char* data, std::size_t size);

    // The accepting thread's loop.
    void run() override;

private:
    struct Pending {
        Poco::Net::StreamSocket socket;
        std::string peer;       // peer address, without port
        long long deadlineMs;   // steady clock
        std::size_t seen = 0;   // bytes of the head already looked at
        bool complete = false;  // the whole head is here
    };

    void acceptNew(long long nowMs);
    // Looks at a new connection's bytes at once (a whole head goes to a free worker), then gives
    // it a place, making room as the contract above says.
    void admit(Poco::Net::StreamSocket socket, long long nowMs);
    // Frees a place among the waiting connections of `peer` (of all peers when empty): true when
    // one left the list. Each one's bytes are looked at again first, and a complete head is handed
    // to a free worker; only a connection without a complete head is closed, the oldest that sent
    // nothing, else the oldest with part of a head.
    bool makeRoom(const std::string& peer);
    // Whether every place is taken by a connection with its whole head (nothing may be accepted).
    bool fullOfCompleteHeads() const;
    // Looks at the bytes of one waiting connection: true when it leaves the waiting list.
    bool examine(Pending& pending);
    // Hands a connection with a whole head to a worker; false when none is free.
    bool serve(Pending& pending);
    void closeAll();

    Poco::Net::ServerSocket m_socket;
    Poco::Net::HTTPRequestHandlerFactory::Ptr m_factory;
    Poco::Net::HTTPServerParams::Ptr m_params;
    Poco::ThreadPool m_workers;
    Poco::Thread m_thread;
    std::atomic<bool> m_stopping{false};
    bool m_started = false;
    // The waiting connections, oldest first; accepting thread only.
    std::deque<Pending> m_pending;
    std::atomic<std::size_t> m_pendingCount{0};
    std::atomic<std::uint64_t> m_rounds{0};
};

}  // namespace wek

#endif  // WEK_JSBRIDGEGATE_H
