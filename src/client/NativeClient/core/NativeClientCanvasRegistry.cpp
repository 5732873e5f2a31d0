// NativeClientCanvasRegistry.cpp
//
// The canvas registry of the native client: where the windows that can show a remote screen
// park their canvases under a screen id, and where each screen's decoder takes its canvas from.
// Ids: -1 the main window's canvas, -42 the main window's canvas parked while a connection with
// several screens runs, 0 and up the remote screens.

#include "NativeClient.h"

#include <atomic>

#include "WekCanvas.h"
#include "WekCanvasListEntry.h"
#include "WekLogger.h"
#include "WekScopedLock.h"

namespace wek {

namespace {
// Every line of the registry begins with the native client's name.
const char* const kPrefix = "NativeClient";
// getCanvas's wait.
std::atomic<long> s_canvasWaitMs{NativeClient::kCanvasWaitMs};
}  // namespace

namespace {
// The canvas map: screen id to its entry (owned). Guarded by NativeClient::m_canvasListMutex.
// Emptied at process exit: the entries are the registry's, the canvases are not.
struct CanvasMap : std::map<int, WekCanvasListEntry*> {
    ~CanvasMap() {
        for (auto& item : *this) {
            if (!item.second) continue;
            // The logger may be gone this late.
            item.second->silent = true;
            delete item.second;
        }
    }
} m_canvasMap;

// Takes the entry out of the map and deletes it; its canvas, null when it was marked removed.
// Under m_canvasListMutex.
WekCanvas* takeEntryLocked(CanvasMap::iterator found) {
    WekCanvasListEntry* taken = found->second;
    taken->waiting = false;
    WekCanvas* canvas = taken->removed ? nullptr : taken->canvas;
    m_canvasMap.erase(found);
    const int id = taken->id;
    delete taken;
    WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Removed canvas list entry " << id);
    return canvas;
}
}  // namespace

bool NativeClient::addCanvas(WekCanvas* canvas) {
    WekScopedLock lock(&m_canvasListMutex);
    return addCanvasLocked(canvas);
}

bool NativeClient::addCanvasLocked(WekCanvas* canvas) {
    if (!canvas) {
        WEK_LOG(WEK_LOG_ERROR, kPrefix << ": Canvas is NULL");
        return false;
    }
    const int id = canvas->m_screenIdx;
    WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Adding canvas " << id);
    auto found = m_canvasMap.find(id);
    if (found != m_canvasMap.end()) {
        WekCanvasListEntry* entry = found->second;
        if (!entry) {
            WEK_LOG(WEK_LOG_ERROR, kPrefix << ": Canvas map is corrupted.");
            return false;
        }
        if (!entry->canvas) {
            // A getter announced it waits for this id.
            entry->canvas = canvas;
            entry->signal();
            return true;
        }
        if (entry->canvas == canvas) {
            WEK_LOG(WEK_LOG_ERROR, kPrefix << ": Trying to add canvas " << id << " twice");
        } else {
            WEK_LOG(WEK_LOG_ERROR, kPrefix << ": Add canvas " << id << " with existing id");
        }
        return false;
    }
    auto* entry = new WekCanvasListEntry(canvas, id);
    m_canvasMap[id] = entry;
    WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Added canvas " << id);
    entry->signal();
    return true;
}

WekCanvas* NativeClient::getCanvas(int id, bool create) {
    WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Request to retrieve canvas " << id);
    WekCanvasListEntry* entry = nullptr;
    {
        WekScopedLock lock(&m_canvasListMutex);
        auto found = m_canvasMap.find(id);
        if (found != m_canvasMap.end() && found->second) {
            entry = found->second;
        } else {
            if (!create) return nullptr;
            entry = new WekCanvasListEntry(nullptr, id);
            m_canvasMap[id] = entry;
            WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Added canvas template for " << id);
        }
        entry->waiting = true;
    }
    // While the waiting flag is set the entry is this getter's: nothing else erases it.
    if (!entry->semaphore.tryWait(s_canvasWaitMs.load())) {
        WEK_LOG(WEK_LOG_CRITICAL, kPrefix << ": Timed out during retrieval of canvas " << id);
        return nullptr;
    }
    WekCanvas* canvas = nullptr;
    WekScopedLock lock(&m_canvasListMutex);
    auto found = m_canvasMap.find(id);
    if (found != m_canvasMap.end() && found->second) {
        canvas = takeEntryLocked(found);
    } else {
        WEK_LOG(WEK_LOG_CRITICAL, kPrefix << ": Can't remove canvas list entry  " << id);
    }
    WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Returned canvas " << id);
    return canvas;
}

WekCanvas* NativeClient::takeCanvas(int id) {
    WekScopedLock lock(&m_canvasListMutex);
    auto found = m_canvasMap.find(id);
    if (found == m_canvasMap.end() || !found->second) return nullptr;
    // An entry that only announces its getter stays for the canvas to come.
    if (!found->second->canvas && !found->second->removed) return nullptr;
    WekCanvas* canvas = takeEntryLocked(found);
    WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Returned canvas " << id);
    return canvas;
}

long NativeClient::setCanvasWaitMs(long ms) {
    return s_canvasWaitMs.exchange(ms);
}

long NativeClient::canvasWaitMs() {
    return s_canvasWaitMs.load();
}

bool NativeClient::relabelCanvas(int from, int to) {
    WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Request to relabel canvas " << from << " to " << to);
    WekScopedLock lock(&m_canvasListMutex);
    auto found = m_canvasMap.find(from);
    if (found == m_canvasMap.end()) {
        WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Can't find canvas to relabel " << from);
        return false;
    }
    WekCanvasListEntry* entry = found->second;
    if (!entry) {
        WEK_LOG(WEK_LOG_ERROR, kPrefix << ": Relabel canvas, map is corrupted.");
        return false;
    }
    if (!entry->canvas) {
        WEK_LOG(WEK_LOG_ERROR, kPrefix << ": Relabel canvas, map is corrupted (no canvas present).");
        return false;
    }
    if (entry->waiting) {
        // The entry belongs to the getter waiting on it.
        WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Can't relabel canvas " << from << ", it is being retrieved");
        return false;
    }
    WekCanvas* canvas = entry->canvas;
    m_canvasMap.erase(found);
    delete entry;
    canvas->setScreenIdx(to);
    WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Adding canvas again ...");
    return addCanvasLocked(canvas);
}

bool NativeClient::removeCanvas(int id) {
    WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Request to remove canvas " << id);
    WekScopedLock lock(&m_canvasListMutex);
    auto found = m_canvasMap.find(id);
    if (found == m_canvasMap.end()) return false;
    WekCanvasListEntry* entry = found->second;
    if (entry && entry->waiting) {
        WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Marking canvas for deletion " << id);
        entry->removed = true;
        entry->signal();
        return true;
    }
    m_canvasMap.erase(found);
    if (entry) {
        delete entry->canvas;
        delete entry;
    }
    WEK_LOG(WEK_LOG_DEBUG, kPrefix << ": Deleted canvas " << id);
    return true;
}

std::map<int, bool> NativeClient::canvasEntries() {
    WekScopedLock lock(&m_canvasListMutex);
    std::map<int, bool> entries;
    for (const auto& item : m_canvasMap) entries[item.first] = item.second && item.second->canvas;
    return entries;
}

}  // namespace wek
