// WekCanvasListEntry.h
//
// One entry of the native client's canvas registry: the canvas filed under a screen id, or, while
// a getter waits for a canvas that has not been added yet, an empty entry announcing the wait.
// Every field is guarded by NativeClient::m_canvasListMutex; the semaphore is waited on without
// it. An entry whose waiting flag is set belongs to the getter waiting on it: only that getter
// erases and deletes it.

#ifndef WEK_WEKCANVASLISTENTRY_H
#define WEK_WEKCANVASLISTENTRY_H

#include "Poco/Semaphore.h"

namespace wek {

class WekCanvas;

struct WekCanvasListEntry {
    // Logs "WekCanvasListEntry created <id>" (trace). The semaphore starts at 0, at most 1.
    WekCanvasListEntry(WekCanvas* canvas, int id);
    // Logs "WekCanvasListEntry deleted <id>" (trace). The canvas is not deleted.
    ~WekCanvasListEntry();

    WekCanvasListEntry(const WekCanvasListEntry&) = delete;
    WekCanvasListEntry& operator=(const WekCanvasListEntry&) = delete;

    // Wakes the getter (or lets the next one pass at once). A second signal before a wait is
    // absorbed: the semaphore counts only to one.
    void signal();

    // Not owned; null while the entry only announces a waiting getter.
    WekCanvas* canvas;
    int id;
    Poco::Semaphore semaphore;
    // A getter waits on (or timed out waiting on) this entry.
    bool waiting;
    // The entry was removed while a getter waited: the getter takes null.
    bool removed;
    // Set for an entry deleted at process exit, when nothing may log any more.
    bool silent = false;
};

}  // namespace wek

#endif  // WEK_WEKCANVASLISTENTRY_H
