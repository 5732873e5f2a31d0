// TestServerAcceptor.h
//
// Test server: the HTTP side's connections. Accepts the connections of a listening socket (plain
// or TLS) on a thread of its own and serves each one as Poco's HTTP server connection on a thread
// of the pool, every request going to the handler function.
//
// It stands in for Poco's TCPServer, whose accepting thread keeps its own reference to an accepted
// socket until after it queued the socket for a worker: when the worker finished a short
// connection first, that late release closed the descriptor on the accepting thread, ordered after
// the worker's reads and writes only by a reference count inside the uninstrumented Poco library,
// so ThreadSanitizer reported the close as racing with them. Here the accepting thread gives up its
// reference before it hands the socket to the pool, and the serving thread drops the last one:
// every accepted descriptor is closed on the thread that served it (or earlier, by the handler),
// after everything that thread did with it.
//
//     TestServerAcceptor acceptor(listener, params, pool, [&](request, response) { ... });
//     acceptor.start();
//     ...
//     acceptor.stop();   // also run by the destructor
//
// Threads: start and stop from one controlling thread; the handler runs on pool threads, several
// at once. At most as many connections are served as the pool has threads: a connection beyond
// that is closed at once. stop() blocks until every connection ended; it shuts every live
// connection's TCP connection down (never a TLS session, which only its serving thread uses), so a
// handler that waits for something else than its socket must be woken by its owner first. Exceptions: start
// throws when the thread cannot start; nothing else throws (a failed accept is skipped, an
// exception out of a connection ends that connection).

#ifndef VELMORA_TEST_TESTSERVERACCEPTOR_H
#define VELMORA_TEST_TESTSERVERACCEPTOR_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/HTTPServerParams.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerResponse.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/ThreadPool.h"

namespace wektest {

class TestServerAcceptor {
public:
    using Handler = std::function<void(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&)>;

    // `listener` is bound and listening; `pool` outlives this object.
    TestServerAcceptor(const Poco::Net::ServerSocket& listener, Poco::Net::HTTPServerParams::Ptr params,
                       Poco::ThreadPool& pool, Handler handler);
    ~TestServerAcceptor();

    TestServerAcceptor(const TestServerAcceptor&) = delete;
    TestServerAcceptor& operator=(const TestServerAcceptor&) = delete;

    void start();
    // Stops accepting, closes the listening socket, ends every connection and waits for them.
    // Idempotent.
    void stop();

private:
    class Factory;
    class Connection;

    void acceptLoop();
    // On a pool thread: serves one connection; returns when it ended.
    void serve(const Poco::Net::StreamSocket& socket);
    // A connection's thread is done with it (its socket released): unlisted and deleted.
    void finished(Connection* connection);

    Poco::Net::ServerSocket m_listener;
    Poco::Net::HTTPServerParams::Ptr m_params;
    Poco::ThreadPool& m_pool;
    Poco::SharedPtr<Factory> m_factory;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Connections handed to the pool and not finished yet.
    std::vector<Connection*> m_live;
};

}  // namespace wektest

#endif  // VELMORA_TEST_TESTSERVERACCEPTOR_H
