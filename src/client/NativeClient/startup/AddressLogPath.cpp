// AddressLogPath.cpp

#include "AddressLogPath.h"

namespace wek {

std::string AddressLogPath::shown(bool hostRead, const std::string& path, const std::string& query,
                                  const std::string& fragment) {
    if (hostRead) return path;
    const std::string::size_type lastAt = path.rfind('@');
    if (lastAt != std::string::npos) {
        const std::string after = path.substr(lastAt + 1);
        // The path holds an "@", so front() has a character to read. "/alice:secret@h" becomes
        // "/h", while "/alice:secret@/x" becomes "/x" without a doubled slash.
        return path.front() == '/' && after.compare(0, 1, "/") != 0 ? "/" + after : after;
    }
    if (query.find('@') != std::string::npos || fragment.find('@') != std::string::npos) return std::string();
    return path;
}

}  // namespace wek
