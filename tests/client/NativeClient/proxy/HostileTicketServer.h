// HostileTicketServer.h
//
// A server on 127.0.0.1 that answers the first connection's request by a plan of its own and
// then plays foul: it sends its answer at once or one byte at a time, and then closes the
// connection or stays silent until the client goes. Every later connection (an upgrade the
// client should never have tried) is counted and closed at once.
//
//     HostileTicketServer server({answer, std::chrono::milliseconds(0), Ending::Close});
//     wek::SessionValues::setServer(false, server.port());
//     ... connection.connectCtrlSocket("abc") ...
//     EXPECT_EQ(server.laterConnections(), 0);
//
// One thread serves; the destructor stops and joins it.

#ifndef VELMORA_TEST_HOSTILETICKETSERVER_H
#define VELMORA_TEST_HOSTILETICKETSERVER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "Poco/Exception.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Net/StreamSocket.h"
#include "Poco/Timespan.h"

namespace wektest {

class HostileTicketServer {
public:
    enum class Ending {
        Close,      // the connection is closed after the answer
        StaySilent  // nothing more is sent; the connection stays until the client closes it
    };
    struct Plan {
        std::string answer;
        // 0: the answer at once; otherwise one byte, then this pause, and so on.
        std::chrono::milliseconds dripEvery;
        Ending ending;
    };

    explicit HostileTicketServer(Plan plan)
        : m_plan(std::move(plan)),
          m_listener(Poco::Net::SocketAddress("127.0.0.1", 0)),
          m_thread([this] { serve(); }) {}
    ~HostileTicketServer() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_stopping.notify_all();
        m_thread.join();
    }
    HostileTicketServer(const HostileTicketServer&) = delete;
    HostileTicketServer& operator=(const HostileTicketServer&) = delete;

    int port() const { return m_listener.address().port(); }
    // Connections after the first one.
    int laterConnections() const { return m_later.load(); }
    // Whether the answer's head, up to its empty line, was about to go out whole: a client that
    // gave up while the head was coming never sees this set.
    bool headSent() const { return m_headSent.load(); }

private:
    // Each wait of the serving thread: short, so that the destructor is never kept long.
    static constexpr int kPollMs = 20;

    bool stopping() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stop;
    }
    // Waits `pause` unless the server stops first; false when it stops.
    bool pause(std::chrono::milliseconds pause) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return !m_stopping.wait_for(lock, pause, [this] { return m_stop; });
    }

    void serve() {
        bool first = true;
        while (!stopping()) {
            if (!m_listener.poll(Poco::Timespan(0, kPollMs * 1000), Poco::Net::Socket::SELECT_READ)) continue;
            Poco::Net::StreamSocket peer = m_listener.acceptConnection();
            if (!first) {
                ++m_later;
                peer.close();
                continue;
            }
            first = false;
            try {
                answer(peer);
            } catch (const Poco::Exception&) {
                // The client went while the answer was coming.
            }
            peer.close();
        }
    }

    // Reads the request (head and the body its Content-Length announces), then answers by plan.
    void answer(Poco::Net::StreamSocket& peer) {
        std::string request;
        char buffer[4096];
        std::string::size_type headEnd = std::string::npos;
        std::size_t wanted = 0;
        while (headEnd == std::string::npos || request.size() < headEnd + 4 + wanted) {
            if (!peer.poll(Poco::Timespan(0, kPollMs * 1000), Poco::Net::Socket::SELECT_READ)) {
                if (stopping()) return;
                continue;
            }
            const int n = peer.receiveBytes(buffer, sizeof buffer);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
            if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                const std::string::size_type at = request.find("Content-Length: ");
                if (at != std::string::npos && at < headEnd)
                    wanted = std::strtoul(request.c_str() + at + 16, nullptr, 10);
            }
        }
        // The position of the head's last byte (or the answer's, without an empty line).
        const std::string::size_type emptyLine = m_plan.answer.find("\r\n\r\n");
        const std::size_t headLast =
            emptyLine == std::string::npos ? m_plan.answer.size() - 1 : emptyLine + 3;
        if (m_plan.dripEvery.count() == 0) {
            m_headSent = true;
            peer.sendBytes(m_plan.answer.data(), static_cast<int>(m_plan.answer.size()));
        } else {
            for (std::size_t i = 0; i < m_plan.answer.size(); ++i) {
                if (i == headLast) m_headSent = true;
                peer.sendBytes(&m_plan.answer[i], 1);
                if (!pause(m_plan.dripEvery)) return;
            }
        }
        if (m_plan.ending == Ending::Close) return;
        // Silent until the client closes (its end reads as zero bytes) or the server stops.
        while (!stopping()) {
            if (peer.poll(Poco::Timespan(0, kPollMs * 1000), Poco::Net::Socket::SELECT_READ) &&
                peer.receiveBytes(buffer, sizeof buffer) <= 0)
                return;
        }
    }

    const Plan m_plan;
    Poco::Net::ServerSocket m_listener;
    std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_stop = false;
    std::atomic<int> m_later{0};
    std::atomic<bool> m_headSent{false};
    std::thread m_thread;
};

}  // namespace wektest

#endif  // VELMORA_TEST_HOSTILETICKETSERVER_H
