// TestServerAcceptor.cpp

#include "TestServerAcceptor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// Every request goes to the handler.
class TestServerAcceptor::Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit Factory(Handler handler) : m_handler(std::move(handler)) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new RequestHandler(m_handler);
    }

private:
    Handler m_handler;
};

// One accepted connection on its pool thread. It holds the only reference to the socket outside
// Poco's connection object, and drops it (closing the descriptor, unless the handler kept the
// socket) on that thread before it deletes itself. A duplicate of the descriptor, closed last,
// lets a stop shut the connection down while it is served, whatever the handler did with the
// socket meanwhile (a handler may close the socket early; the number then may be reused).
class TestServerAcceptor::Connection : public Poco::Runnable {
public:
    // Throws Poco::Exception when the descriptor cannot be duplicated.
    Connection(TestServerAcceptor& owner, const Poco::Net::StreamSocket& socket)
        : m_owner(owner), m_socket(socket), m_wakeFd(::dup(socket.impl()->sockfd())) {
        if (m_wakeFd < 0) throw Poco::IOException("cannot duplicate an accepted descriptor");
    }
    ~Connection() override { ::close(m_wakeFd); }

    void run() override {
        m_owner.serve(m_socket);
        m_socket = Poco::Net::StreamSocket();
        m_owner.finished(this);
    }

    Poco::Net::StreamSocket& socket() { return m_socket; }

    // Ends the TCP connection in both directions, without touching a TLS session the serving
    // thread may be using: its read or write returns.
    void shutdown() { ::shutdown(m_wakeFd, SHUT_RDWR); }

private:
    TestServerAcceptor& m_owner;
    Poco::Net::StreamSocket m_socket;
    const int m_wakeFd;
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
    for (Connection* connection : m_live) connection->shutdown();
    m_changed.wait(lock, [this] { return m_live.empty(); });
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
        std::lock_guard<std::mutex> lock(m_mutex);
        try {
            m_pool.start(*connection);
            m_live.push_back(connection.release());  // deletes itself on its thread
        } catch (const Poco::Exception&) {
            // No thread free: the connection is refused (closed here, where it was accepted).
        }
    }
}

void TestServerAcceptor::serve(const Poco::Net::StreamSocket& socket) {
    try {
        Poco::Net::HTTPServerConnection connection(socket, m_params, m_factory);
        connection.run();
    } catch (...) {
        // A broken connection ends here, as in Poco's TCPServer.
    }
}

void TestServerAcceptor::finished(Connection* connection) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_live.erase(std::find(m_live.begin(), m_live.end(), connection));
    // The duplicate descriptor is closed under the lock: a stop never shuts down a number that
    // was given to another socket meanwhile.
    delete connection;
    m_changed.notify_all();
}

}  // namespace wektest
