// WekEventThreadWithTimeouts.h
//
// An event thread whose stop lines are written at debug level instead of trace. Queue, bound and
// posting are those of WekEventThread; the subclass writes its own consumer loop.

#ifndef WEK_WEKEVENTTHREADWITHTIMEOUTS_H
#define WEK_WEKEVENTTHREADWITHTIMEOUTS_H

#include "WekEventThread.h"

namespace wek {

class WekEventThreadWithTimeouts : public WekEventThread {
public:
    explicit WekEventThreadWithTimeouts(bool waitForStart);
    ~WekEventThreadWithTimeouts() override;

    using WekThread::stopThread;

    // As WekEventThread::stopThread, with "<name>: Triggering loop" and "<name>: Thread never
    // started" at debug level.
    void stopThread();
};

}  // namespace wek

#endif  // WEK_WEKEVENTTHREADWITHTIMEOUTS_H
