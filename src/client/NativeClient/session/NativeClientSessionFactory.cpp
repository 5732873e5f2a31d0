// NativeClientSessionFactory.cpp

#include "NativeClientSessionFactory.h"

#include "NativeClientSession.h"

namespace wek {

// Returns a function that creates a new, unstarted NativeClientSession on each call; the caller
// owns the result.
NativeClientSessionFactory defaultSessionFactory() {
    return [](NativeClientSessionHost* host, int screenId) -> NativeClientSessionInterface* {
        return new NativeClientSession(host, screenId);
    };
}

}  // namespace wek
