// AnswerDeadline.cpp

#include "AnswerDeadline.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Poco/Net/SocketImpl.h"

namespace wek {

// Limits how long a connection may be used: arm starts a thread that shuts it down at the deadline
// unless destruction comes first. The destructor sets the flag, wakes and joins the thread, and
// only then closes the descriptor that thread uses.
AnswerDeadline::~AnswerDeadline() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_finishing.notify_all();
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
}

void AnswerDeadline::arm(const Poco::Net::Socket& socket, Clock::time_point deadline) {
    if (m_fd >= 0 || !socket.impl()) return;
    const poco_socket_t fd = socket.impl()->sockfd();
    if (fd == POCO_INVALID_SOCKET) return;
    // The duplicate names the same connection but stays valid if the caller closes its socket.
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return;
    m_fd = duplicate;
    m_deadline = deadline;
    m_thread = std::thread(&AnswerDeadline::watch, this);
}

bool AnswerDeadline::passed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_passed;
}

void AnswerDeadline::watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A deadline already past ends this wait at once.
    if (m_finishing.wait_until(lock, m_deadline, [this] { return m_finished; })) return;
    m_passed = true;
    ::shutdown(m_fd, SHUT_RDWR);
}

}  // namespace wek
