// NativeClientSessionFactory.h
//
// The factory a new server proxy uses for its screen sessions unless a test installed another
// (NativeClientServerProxy::setSessionFactory).

#ifndef WEK_NATIVECLIENTSESSIONFACTORY_H
#define WEK_NATIVECLIENTSESSIONFACTORY_H

#include "NativeClientSessionInterface.h"

namespace wek {

// Until this build has screen sessions the factory creates none: the proxy logs the failed
// set-up and the screen stays without video.
NativeClientSessionFactory defaultSessionFactory();

}  // namespace wek

#endif  // WEK_NATIVECLIENTSESSIONFACTORY_H
