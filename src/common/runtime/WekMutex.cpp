// WekMutex.cpp

#include "WekMutex.h"

#include "Poco/Thread.h"

namespace wek {

// Wraps a recursive Poco mutex and notes the last owner and a locked hint in relaxed atomics,
// which can be read without taking the lock.
WekMutex::WekMutex() : m_ownerId(-1), m_locked(false) {}

WekMutex::~WekMutex() = default;

void WekMutex::noteAcquired() {
    m_locked.store(true, std::memory_order_relaxed);
    const Poco::Thread* current = Poco::Thread::current();
    m_ownerId.store(current ? current->id() : 0, std::memory_order_relaxed);
}

void WekMutex::lock() {
    m_mutex.lock();
    noteAcquired();
}

bool WekMutex::tryLock(int ms) {
    const bool acquired = ms < 0 ? m_mutex.tryLock() : m_mutex.tryLock(ms);
    if (acquired) noteAcquired();
    return acquired;
}

void WekMutex::unlock() {
    // Cleared before the release; afterwards another thread could already hold the mutex, and this
    // store would overwrite its true.
    m_locked.store(false, std::memory_order_relaxed);
    m_mutex.unlock();
}

}  // namespace wek
