// WekFallbackCertificate.h
//
// The key and certificate the TLS set-up installs when the configured ones cannot be found: a
// fresh RSA key and a self-signed certificate for it, made with OpenSSL when first needed. No key
// is built into the program (it would be the same, and public, in every copy).
//
// No state, no lock, no log line; any thread. Blocks for the key generation (tens of
// milliseconds; longer under a sanitizer). The returned texts are secret: a log may name their
// files, never show them.

#ifndef WEK_WEKFALLBACKCERTIFICATE_H
#define WEK_WEKFALLBACKCERTIFICATE_H

#include <string>

namespace wek {

// The size of the fallback key: the smallest RSA size current TLS libraries accept.
constexpr int kFallbackKeyBits = 2048;
// How long the fallback certificate is valid, from the moment it is made.
constexpr long kFallbackValidDays = 3650;
// The certificate's subject and issuer common name.
constexpr const char* kFallbackCommonName = "velmora-client fallback";

struct FallbackKeyPair {
    std::string keyPem;          // unencrypted PKCS#8 PEM ("-----BEGIN PRIVATE KEY-----")
    std::string certificatePem;  // X.509 PEM, self-signed with keyPem, SHA-256
};

// A new pair on every call. Throws std::runtime_error naming the OpenSSL step that failed.
FallbackKeyPair makeFallbackKeyPair();

}  // namespace wek

#endif  // WEK_WEKFALLBACKCERTIFICATE_H
