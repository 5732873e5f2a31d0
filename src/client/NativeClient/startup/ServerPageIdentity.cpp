// ServerPageIdentity.cpp

#include "ServerPageIdentity.h"

namespace wek {

// Recognises a server page by a plain, case-sensitive search for one fixed marker, wherever in the
// text it stands.
const char* const kServerPageIdentityMarker = "<!-- MY_UUID=8E4C2A71-5D3B-4F6E-9A10-3B7C5D2E8F41 -->";

bool hasServerPageIdentity(const std::string& pageText) {
    return pageText.find(kServerPageIdentityMarker) != std::string::npos;
}

}  // namespace wek
