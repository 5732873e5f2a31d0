// WekScopedLock.cpp

#include "WekScopedLock.h"

#include "WekMutex.h"

namespace wek {

WekScopedLock::WekScopedLock(WekMutex* mutex) : m_mutex(mutex), m_locked(false) {
    m_mutex->lock();
    m_locked = true;
}

WekScopedLock::WekScopedLock(WekMutex* mutex, int ms) : m_mutex(mutex), m_locked(mutex->tryLock(ms)) {}

WekScopedLock::~WekScopedLock() {
    if (!m_locked) return;
    try {
        m_mutex->unlock();
    } catch (...) {
        // A destructor must not throw; a failed release leaves nothing to do here.
    }
}

}  // namespace wek
