// ServerPageIdentity.h
//
// The comment that every page of the remote-workstation server carries: a downloaded page is a
// server page when its text holds it. The one definition of the marker; the test server's copy
// is checked against it.

#ifndef WEK_SERVERPAGEIDENTITY_H
#define WEK_SERVERPAGEIDENTITY_H

#include <string>

namespace wek {

extern const char* const kServerPageIdentityMarker;

// Whether the page text holds the marker.
bool hasServerPageIdentity(const std::string& pageText);

}  // namespace wek

#endif  // WEK_SERVERPAGEIDENTITY_H
