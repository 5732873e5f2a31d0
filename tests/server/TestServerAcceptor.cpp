// TestServerAcceptor.cpp

#include "TestServerAcceptor.h"

#include <memory>
#include <utility>

#include "Poco/Exception.h"
#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPServerConnection.h"

namespace wektest {

namespace {

// How long the accepting thread waits for a connection before it looks at its stop flag again:
// the longest a stop waits for the thread.
const Poco::Timespan kAcceptPoll(0, 100 * 1000);

class RequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit RequestHandler(const TestServerAcceptor::Handler& handler) : m_handler(handler) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override {
        m_handler(request, response);
    }

private:
    const TestServerAcceptor::Handler& m_handler;
};

}  // namespace

// Every request goes to the handler; abortConnections() tells every live Poco HTTP connection to
// end, as Poco's HTTPServer::stopAll(true) does.
class TestServerAcceptor::Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit Factory(Handler handler) : m_handler(std::move(handler)) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new RequestHandler(m_handler);
    }
    void abortConnections() {
        const bool abortCurrent = true;
        serverStopped(this, abortCurrent);
    }

private:
    Handler m_handler;
};

// One accepted connection on its pool thread. It holds the only reference to the socket outside
// Poco's connection object, and drops it (closing the descriptor, unless the handler kept the
// socket) on that thread before it deletes itself.
class TestServerAcceptor::Connection : public Poco::Runnable {
public:
    Connection(TestServerAcceptor& owner, const Poco::Net::StreamSocket& socket)
        : m_owner(owner), m_socket(socket) {}

    void run() override {
        m_owner.serve(m_socket);
        m_socket = Poco::Net::StreamSocket();
        TestServerAcceptor& owner = m_owner;
        delete this;
        owner.finished();
    }

    Poco::Net::StreamSocket& socket() { return m_socket; }

private:
    TestServerAcceptor& m_owner;
    Poco::Net::StreamSocket m_socket;
};

TestServerAcceptor::TestServerAcceptor(const Poco::Net::ServerSocket& listener,
                                       Poco::Net::HTTPServerParams::Ptr params, Poco::ThreadPool& pool,
                                       Handler handler)
    : m_listener(listener),
      m_params(std::move(params)),
      m_pool(pool),
      m_factory(new Factory(std::move(handler))) {}

TestServerAcceptor::~TestServerAcceptor() {
    stop();
}

void TestServerAcceptor::start() {
    m_thread = std::thread([this] { acceptLoop(); });
}

void TestServerAcceptor::stop() {
    if (m_stopping.exchange(true)) return;
    if (m_thread.joinable()) m_thread.join();
    try {
        m_listener.close();
    } catch (const Poco::Exception&) {
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_aborted = true;
    m_factory->abortConnections();
    m_changed.wait(lock, [this] { return m_live == 0; });
}

void TestServerAcceptor::acceptLoop() {
    while (!m_stopping.load()) {
        std::unique_ptr<Connection> connection;
        try {
            if (!m_listener.poll(kAcceptPoll, Poco::Net::Socket::SELECT_READ)) continue;
            // The accepted socket's temporary is gone when the statement ends: from here on the
            // connection holds this thread's only reference.
            connection.reset(new Connection(*this, m_listener.acceptConnection()));
            connection->socket().setNoDelay(true);
        } catch (const Poco::Exception&) {
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_live;
        }
        try {
            m_pool.start(*connection);
            connection.release();  // deletes itself on its thread
        } catch (const Poco::Exception&) {
            // No thread free: the connection is refused (closed here, where it was accepted).
            connection.reset();
            finished();
        }
    }
}

void TestServerAcceptor::serve(const Poco::Net::StreamSocket& socket) {
    std::unique_ptr<Poco::Net::HTTPServerConnection> connection;
    {
        // Made under the lock a stop aborts under: a connection either hears the abort or sees it.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_aborted) return;
        connection.reset(new Poco::Net::HTTPServerConnection(socket, m_params, m_factory));
    }
    try {
        connection->run();
    } catch (...) {
        // A broken connection ends here, as in Poco's TCPServer.
    }
}

void TestServerAcceptor::finished() {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_live;
    m_changed.notify_all();
}

}  // namespace wektest
