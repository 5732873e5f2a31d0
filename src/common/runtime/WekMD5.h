// WekMD5.h
//
// MD5 digests (RFC 1321) as 32 lower-case hexadecimal digits. No shared state; any thread.

#ifndef WEK_WEKMD5_H
#define WEK_WEKMD5_H

#include <string>

namespace wek {

// Digest of the whole content of the file at path (normalised first). Empty text, without a log
// line, when the file cannot be opened; a read error ends the reading early and the digest
// covers what was read.
std::string md5sumFile(const std::string& path);

// Digest of every byte of text.
std::string md5sumString(const std::string& text);

// Digest of the bytes up to the first NUL (none for a null pointer).
std::string md5sumBuffer(const char* bytes);

}  // namespace wek

#endif  // WEK_WEKMD5_H
