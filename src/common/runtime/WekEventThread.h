// WekEventThread.h
//
// A thread with a bounded first-in first-out queue of events. Any thread may post; only the event
// thread itself consumes, in its `work`, with this loop:
//
//     void MyThread::work() {
//         // initialise; on failure report it and call prepareStopThread()
//         while (BaseEvent* event = waitForEvent()) {
//             handle(event);       // never called with the queue mutex held
//             event->release();
//         }
//         logExitMainLoop();       // "<name>: Exit main loop"
//     }
//
// The queue holds at most 728 events; a refused event is released at once. Queued events that
// were never taken are released when the thread object is destroyed. The queue's list nodes are
// kept for reuse once taken, so a thread that posts at a steady rate allocates no node after the
// queue has first reached its usual length (at most one node per event the queue ever held at
// once, never more than its bound plus what addSingleEvent adds).

#ifndef WEK_WEKEVENTTHREAD_H
#define WEK_WEKEVENTTHREAD_H

#include <atomic>
#include <cstddef>
#include <list>

#include "Poco/Semaphore.h"
#include "WekMutex.h"
#include "WekThread.h"

namespace wek {

class BaseEvent;

class WekEventThread : public WekThread {
public:
    // Queue bound: the number of events the queue may hold.
    static constexpr int kMaxEvents = 728;
    // Semaphore maximum: one signal per queued event plus room for as many stop signals.
    static constexpr int kMaxSignals = 2 * kMaxEvents;

    explicit WekEventThread(bool waitForStart);

    // When the thread still runs, stops and joins it (as stopThread() does); then releases every
    // event still queued, each once. A subclass whose handling uses its own members stops the
    // thread in its own destructor (or its owner does so before deleting it).
    ~WekEventThread() override;

    // The general stop, as on every thread, but a consumer waiting on the empty queue is woken,
    // so a join does not wait for an event that never comes.
    void stopThread(bool join, bool logUnnamed) override;

    // Appends the event and wakes the consumer; true. When the queue already holds 728 events the
    // event is released and the result is false. Never blocks on the consumer. A null event is
    // queued too; the consumer treats it as a stop.
    bool addEvent(BaseEvent* event);

    // As addEvent; queueLength receives the count found when refused, or the count after
    // appending when accepted.
    bool addEvent(BaseEvent* event, std::size_t& queueLength);

    // As addEvent, but the event is taken next.
    bool addFrontEvent(BaseEvent* event);

    // For a queue used only this way: keeps just the newest event. Appends the event; when the
    // queue was empty, wakes the consumer and returns null; otherwise removes the oldest event
    // (the count stays) and returns it, the caller owning its reference. No bound check.
    BaseEvent* addSingleEvent(BaseEvent* event);

    // When started: marks stopping, logs "<name>: Triggering loop" (trace), wakes the consumer and
    // joins without limit. When never started (and not joined): logs "<name>: Thread never
    // started" (trace) and returns.
    void stopThread();

    // Number of events queued now.
    std::size_t queueLength() const { return m_eventCount.load(); }

protected:
    // The consumer's wait: records a checkpoint, waits for a signal and takes the front event,
    // filling its m_queuedBeforeWait and m_remaining. Returns null (and marks stopping) when the
    // thread is no longer running, when the signal found the queue empty (a stop) or when the
    // event taken is null. The caller owns the returned event's reference.
    BaseEvent* waitForEvent();

    // Writes "<name>: Exit main loop" at debug level.
    void logExitMainLoop() const;

    // Shared by stopThread() and the variant with louder lines.
    void stopEventThread(int logLevel);

    WekMutex m_queueMutex;
    Poco::Semaphore m_eventSemaphore;
    int m_maxEvents;
    std::list<BaseEvent*> m_events;

    // Moves every queued event to `taken` (the caller releases them) and empties the queue; the
    // nodes stay for reuse.
    void takeQueuedEvents(std::list<BaseEvent*>& taken);

private:
    bool post(BaseEvent* event, bool front, std::size_t* queueLength);
    // Under m_queueMutex: puts the event at the back or the front of m_events in a spare node
    // when there is one, else in a new node.
    void enqueue(BaseEvent* event, bool front);
    // Under m_queueMutex: takes the front event off m_events and keeps its node as a spare.
    BaseEvent* dequeue();

    // List nodes of taken events, reused by the next posts (guarded by m_queueMutex).
    std::list<BaseEvent*> m_spareNodes;

    // Element count of m_events, readable without the mutex.
    std::atomic<std::size_t> m_eventCount;
};

}  // namespace wek

#endif  // WEK_WEKEVENTTHREAD_H
