// WekMutex.h
//
// The recursive mutex used for the system's own shared state. It remembers which thread took it
// last (for diagnostics only); the same thread may take it any number of times and must release
// it as often.

#ifndef WEK_WEKMUTEX_H
#define WEK_WEKMUTEX_H

#include <atomic>

#include "Poco/Mutex.h"

namespace wek {

class WekMutex {
public:
    // Owner -1 and not locked until the first acquisition.
    WekMutex();
    // Destroying a held mutex is a caller error and is not guarded against.
    ~WekMutex();

    WekMutex(const WekMutex&) = delete;
    WekMutex& operator=(const WekMutex&) = delete;

    // Blocks until the mutex is held by the caller. Throws Poco::SystemException
    // "cannot lock mutex" when the underlying lock fails.
    void lock();

    // ms < 0: one attempt without waiting; ms >= 0: keeps trying for at most ms milliseconds
    // (0: one attempt). False when another thread held the mutex all along; true when the caller
    // now holds it. Throws Poco::SystemException "cannot lock mutex" on any other failure.
    bool tryLock(int ms);

    // Releases one acquisition. Throws Poco::SystemException "cannot unlock mutex" when the
    // release fails (for example the caller does not hold the mutex).
    void unlock();

    // Poco thread id of the thread that acquired the mutex last (0 for a thread not started
    // through Poco, such as the main thread; -1 before the first acquisition). Diagnostic only.
    int ownerId() const { return m_ownerId.load(std::memory_order_relaxed); }

    // True after an acquisition, false from the start of every release: a hint, not a recursion
    // count (after a nested lock and one unlock it reads false although the mutex is held).
    bool isLocked() const { return m_locked.load(std::memory_order_relaxed); }

private:
    void noteAcquired();

    std::atomic<int> m_ownerId;
    Poco::Mutex m_mutex;
    std::atomic<bool> m_locked;
};

}  // namespace wek

#endif  // WEK_WEKMUTEX_H
