// WekScopedLock.h
//
// Scope guard over a WekMutex: locks in the constructor (optionally with a time limit) and
// unlocks in the destructor when it holds the mutex.

#ifndef WEK_WEKSCOPEDLOCK_H
#define WEK_WEKSCOPEDLOCK_H

namespace wek {

class WekMutex;

class WekScopedLock {
public:
    // Blocks until the mutex is held. The mutex's exception leaves the constructor and nothing is
    // held then.
    explicit WekScopedLock(WekMutex* mutex);

    // Tries for at most ms milliseconds (one attempt for a negative ms); never blocks longer.
    // isLocked() tells whether the guard got the mutex; a guard without it does nothing at the end.
    WekScopedLock(WekMutex* mutex, int ms);

    // Unlocks when the guard holds the mutex; lets no exception escape.
    ~WekScopedLock();

    WekScopedLock(const WekScopedLock&) = delete;
    WekScopedLock& operator=(const WekScopedLock&) = delete;

    // Whether this guard holds the mutex and will release it.
    bool isLocked() const { return m_locked; }

private:
    WekMutex* m_mutex;
    bool m_locked;
};

}  // namespace wek

#endif  // WEK_WEKSCOPEDLOCK_H
