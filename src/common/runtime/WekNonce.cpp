// WekNonce.cpp

#include "WekNonce.h"

#include <sstream>

#include "Poco/Base64Encoder.h"
#include "Poco/RandomStream.h"
#include "Poco/String.h"

namespace {
// Random bytes behind one nonce.
constexpr int kNonceBytes = 32;
}  // namespace

std::string createBase64Nonce() {
    Poco::RandomInputStream random;
    std::ostringstream text;
    Poco::Base64Encoder encoder(text);
    for (int i = 0; i < kNonceBytes; ++i) {
        char byte = 0;
        random.get(byte);
        encoder.put(byte);
    }
    // Closing writes the last group: 32 bytes are ten groups of three plus two bytes, which become
    // three characters and "=". At 44 characters the text stays below the encoder's default line
    // length, so no line break enters.
    encoder.close();
    return text.str();
}

std::string createWekNonce() {
    std::string nonce = createBase64Nonce();
    // Characters are replaced by position; "=" has no counterpart in the shorter second list and
    // is therefore removed.
    Poco::translateInPlace(nonce, "+/=", "-_");
    return nonce;
}
