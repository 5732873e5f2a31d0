// WebSocketServerSides.h
//
// The server sides of the WebSocket connections a test peer's HTTP server accepted, in order of
// connection. The handlers of factory() upgrade each request, record its socket (Nagle off) and
// then wait until release(), so every server side stays usable for the whole test. Shared by the
// plain and the TLS test peers; every operation is thread-safe.

#ifndef VELMORA_TEST_WEBSOCKETSERVERSIDES_H
#define VELMORA_TEST_WEBSOCKETSERVERSIDES_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "Poco/Net/HTTPRequestHandler.h"
#include "Poco/Net/HTTPRequestHandlerFactory.h"
#include "Poco/Net/HTTPServerRequest.h"
#include "Poco/Net/HTTPServerRequestImpl.h"
#include "Poco/Net/HTTPServerResponse.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Net/WebSocket.h"

namespace wektest {

class WebSocketServerSides {
public:
    WebSocketServerSides() : m_state(std::make_shared<State>()) {}

    // A handler factory for the HTTP server, which owns it; it may outlive this object.
    Poco::Net::HTTPRequestHandlerFactory* factory() const { return new Factory(m_state); }

    // Lets every waiting handler return; call before the server stops.
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }

    std::size_t count() const {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->sockets.size();
    }

    // Waits until more than `before` server sides were accepted; false after timeoutMs.
    bool waitForMore(std::size_t before, int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [&] { return m_state->sockets.size() > before; });
    }

    // The server side by its number in order of connection, or the newest (-1); null when there
    // is no such connection.
    Poco::Net::WebSocket* at(int index) const {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const int count = static_cast<int>(m_state->sockets.size());
        if (index < 0) index = count - 1;
        if (index < 0 || index >= count) return nullptr;
        return m_state->sockets[index].get();
    }

    // The connection under a server side (plain or TLS), as at(): for a test that writes raw
    // frame bytes, several frames in one write as a hostile server may. Throws when there is no
    // such connection.
    Poco::Net::StreamSocket connectionAt(int index) const {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const int count = static_cast<int>(m_state->connections.size());
        if (index < 0) index = count - 1;
        if (index < 0 || index >= count) throw std::runtime_error("WebSocketServerSides: no such connection");
        return m_state->connections[index];
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::shared_ptr<Poco::Net::WebSocket>> sockets;
        std::vector<Poco::Net::StreamSocket> connections;
        bool released = false;
    };

    class Handler : public Poco::Net::HTTPRequestHandler {
    public:
        explicit Handler(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request,
                           Poco::Net::HTTPServerResponse& response) override {
            std::shared_ptr<Poco::Net::WebSocket> socket;
            Poco::Net::StreamSocket connection;
            try {
                connection = dynamic_cast<Poco::Net::HTTPServerRequestImpl&>(request).socket();
                socket = std::make_shared<Poco::Net::WebSocket>(request, response);
                socket->setNoDelay(true);
            } catch (...) {
                return;
            }
            std::unique_lock<std::mutex> lock(m_state->mutex);
            m_state->sockets.push_back(socket);
            m_state->connections.push_back(connection);
            m_state->changed.notify_all();
            m_state->changed.wait(lock, [&] { return m_state->released; });
        }

    private:
        std::shared_ptr<State> m_state;
    };

    class Factory : public Poco::Net::HTTPRequestHandlerFactory {
    public:
        explicit Factory(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
            return new Handler(m_state);
        }

    private:
        std::shared_ptr<State> m_state;
    };

    std::shared_ptr<State> m_state;
};

}  // namespace wektest

#endif  // VELMORA_TEST_WEBSOCKETSERVERSIDES_H
