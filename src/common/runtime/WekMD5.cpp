// WekMD5.cpp

#include "WekMD5.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "Poco/DigestStream.h"
#include "Poco/MD5Engine.h"
#include "Poco/Path.h"

namespace wek {

namespace {

// Bytes read from a file per step.
constexpr std::size_t kReadChunk = 64 * 1024;

std::string md5sumBytes(const char* bytes, std::size_t length) {
    Poco::MD5Engine engine;
    engine.update(bytes, length);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

}  // namespace

std::string md5sumFile(const std::string& path) {
    std::ifstream file(Poco::Path(path).toString(), std::ios::binary);
    // The empty text stays distinct from the digest of an empty file, which has 32 digits.
    if (!file) return std::string();
    Poco::MD5Engine engine;
    Poco::DigestInputStream digesting(engine, file);
    std::vector<char> chunk(kReadChunk);
    // The body is empty because reading through the digest stream feeds the engine. A 150000-byte
    // file gives 65536, 65536 and 18928 bytes; the short third read fails the stream, so gcount
    // keeps the loop going until a read yields nothing.
    while (digesting.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) ||
           digesting.gcount() > 0) {
    }
    return Poco::DigestEngine::digestToHex(engine.digest());
}

std::string md5sumString(const std::string& text) {
    return md5sumBytes(text.data(), text.size());
}

std::string md5sumBuffer(const char* bytes) {
    // A null pointer gives the same digest as an empty string.
    return bytes ? md5sumBytes(bytes, std::strlen(bytes)) : md5sumBytes("", 0);
}

}  // namespace wek
