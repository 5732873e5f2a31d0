// ScriptedVHProxy.h
//
// An in-process stand-in for the USB proxy program's end of the local channel (4-byte
// little-endian length, then the text), serving any number of connections on 127.0.0.1 at a port
// of its own: each request is recorded and answered by the test's script. The script may answer
// nothing: the connection is then held open unanswered (a mute program) until the stand-in goes.
// Connections are served one after the other; a script that waits holds up the next ones.

#ifndef VELMORA_TEST_SCRIPTEDVHPROXY_H
#define VELMORA_TEST_SCRIPTEDVHPROXY_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace wektest {

class ScriptedVHProxy {
public:
    // The reply to a request text; kMute holds the connection open without a reply.
    using Script = std::function<std::string(const std::string& request)>;
    static constexpr const char* kMute = "\x01mute";

    ScriptedVHProxy() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 16) != 0)
            throw std::runtime_error("scripted proxy cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedVHProxy() {
        m_stop = true;
        m_thread.join();
        for (int fd : m_held) ::close(fd);
        ::close(m_listen);
    }
    int port() const { return m_port; }

    void setScript(Script script) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script = std::move(script);
    }
    // The request texts so far, in order.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // Requests whose text holds `part`.
    int countRequests(const std::string& part) {
        int n = 0;
        for (const std::string& r : requests())
            if (r.find(part) != std::string::npos) ++n;
        return n;
    }
    // Waits until `n` requests holding `part` came (or the limit ran out).
    bool waitRequests(const std::string& part, int n, int limitMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
            int found = 0;
            for (const std::string& r : m_requests)
                if (r.find(part) != std::string::npos) ++found;
            return found >= n;
        });
    }

private:
    static bool readExactly(int fd, std::string& into, std::size_t n) {
        while (n > 0) {
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, n < sizeof buffer ? n : sizeof buffer, 0);
            if (got <= 0) return false;
            into.append(buffer, static_cast<std::size_t>(got));
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    static std::string frame(const std::string& text) {
        const std::uint32_t n = static_cast<std::uint32_t>(text.size());
        return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                           static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)} +
               text;
    }
    void serve() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string header;
            std::string request;
            if (readExactly(fd, header, 4)) {
                const std::uint32_t n =
                    static_cast<unsigned char>(header[0]) | static_cast<unsigned char>(header[1]) << 8 |
                    static_cast<unsigned char>(header[2]) << 16 |
                    static_cast<std::uint32_t>(static_cast<unsigned char>(header[3])) << 24;
                readExactly(fd, request, n);
            }
            Script script;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
                script = m_script;
            }
            m_changed.notify_all();
            // Outside the lock: a script may wait for the test.
            const std::string reply = script ? script(request) : std::string(kMute);
            if (reply == kMute) {
                m_held.push_back(fd);
                continue;
            }
            const std::string bytes = frame(reply);
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Script m_script;
    std::vector<std::string> m_requests;
    std::vector<int> m_held;  // serve thread only, then the destructor
};

}  // namespace wektest

#endif  // VELMORA_TEST_SCRIPTEDVHPROXY_H
