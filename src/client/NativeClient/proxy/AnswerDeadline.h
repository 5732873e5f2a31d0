// AnswerDeadline.h
//
// Ends a server's answer that is still coming when its deadline passes: at that moment the
// connection is shut down in both directions, so a read blocked on it returns at once and the
// HTTP library sees the answer end early (an exception while the head is read, the end of the
// stream in the body). A server that drips its answer, each byte well inside the time-out of one
// read, so holds the caller no longer than the deadline.
//
//     AnswerDeadline watch;
//     std::ostream& out = session->sendRequest(request);           // connects the session
//     watch.arm(session->socket(), Clock::now() + limit);
//     std::istream& in = session->receiveResponse(response);      // ends by the deadline
//     if (watch.passed()) ...
//
// The watch works on a duplicate of the socket's descriptor: the session may close its socket
// at any time, and the shut-down never reaches another connection that took the number.
// Blocking: the destructor ends the watch and waits for its thread, which returns at once.
// Threads: the object is used by the thread that made it; it runs one watching thread while
// armed. Logs nothing; never throws (a socket that cannot be watched is not watched).

#ifndef WEK_ANSWERDEADLINE_H
#define WEK_ANSWERDEADLINE_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Poco/Net/Socket.h"

namespace wek {

class AnswerDeadline {
public:
    using Clock = std::chrono::steady_clock;

    AnswerDeadline() = default;
    ~AnswerDeadline();
    AnswerDeadline(const AnswerDeadline&) = delete;
    AnswerDeadline& operator=(const AnswerDeadline&) = delete;

    // Starts watching the connected `socket` until `deadline`; once per object (a second call
    // changes nothing). An unconnected socket is not watched.
    void arm(const Poco::Net::Socket& socket, Clock::time_point deadline);
    // Whether the deadline passed and the connection was shut down.
    bool passed() const;

private:
    void watch();

    mutable std::mutex m_mutex;
    std::condition_variable m_finishing;
    Clock::time_point m_deadline;
    // The duplicate descriptor; -1 while nothing is watched.
    int m_fd = -1;
    bool m_finished = false;
    bool m_passed = false;
    std::thread m_thread;
};

}  // namespace wek

#endif  // WEK_ANSWERDEADLINE_H
