// WekCanvasListEntry.cpp

#include "WekCanvasListEntry.h"

#include "Poco/Exception.h"
#include "WekLogger.h"

namespace wek {

WekCanvasListEntry::WekCanvasListEntry(WekCanvas* canvasIn, int idIn)
    : canvas(canvasIn), id(idIn), semaphore(0, 1), waiting(false), removed(false) {
    WEK_LOG(WEK_LOG_TRACE, "WekCanvasListEntry created " << id);
}

WekCanvasListEntry::~WekCanvasListEntry() {
    if (!silent) WEK_LOG(WEK_LOG_TRACE, "WekCanvasListEntry deleted " << id);
}

void WekCanvasListEntry::signal() {
    try {
        semaphore.set();
    } catch (const Poco::SystemException&) {
        // Already signalled and not yet taken: the waiter passes once either way.
    }
}

}  // namespace wek
