// WekNonce.h
//
// Single-use random texts: the native client's bridge nonce and parts of temporary names. Each
// call reads its own random stream, so the functions may run on any thread at the same time.

#ifndef WEK_WEKNONCE_H
#define WEK_WEKNONCE_H

#include <string>

// 32 random bytes in standard Base64 with "=" padding: 44 characters, the last one "=".
std::string createBase64Nonce();

// A fresh URL-safe nonce: createBase64Nonce with "+" as "-", "/" as "_" and the "=" removed;
// 43 characters of A-Z, a-z, 0-9, "-" and "_".
std::string createWekNonce();

#endif  // WEK_WEKNONCE_H
