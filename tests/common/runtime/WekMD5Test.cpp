// Tests of the MD5 helpers against digests computed by another tool.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Poco/File.h"
#include "Poco/TemporaryFile.h"
#include "WekMD5.h"

namespace {

const char* const kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

// 400 bytes with blanks, tabs and line breaks.
std::string longText() {
    std::string text;
    for (int i = 0; i < 8; ++i) text += "Line one of a longer text, with blanks  and\ttabs.\n";
    return text;
}

TEST(WekMD5, StringAndBufferDigests) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", kEmptyDigest},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {longText(), "201aad9a47949979dde49db7bf5d1d94"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wek::md5sumString(c.text), c.digest) << c.text;
        EXPECT_EQ(wek::md5sumBuffer(c.text.c_str()), c.digest) << c.text;
    }
    // The buffer form stops at the first NUL; the string form digests every byte.
    const std::string withNul("abc\0def", 7);
    EXPECT_EQ(wek::md5sumBuffer(withNul.c_str()), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_NE(wek::md5sumString(withNul), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(WekMD5, FileDigestCoversTheWholeFile) {
    Poco::TemporaryFile empty;
    empty.createFile();
    EXPECT_EQ(wek::md5sumFile(empty.path()), kEmptyDigest);

    // Every byte value, three times over: binary content with NULs in it.
    Poco::TemporaryFile binary;
    {
        std::ofstream out(binary.path(), std::ios::binary);
        for (int round = 0; round < 3; ++round)
            for (int b = 0; b < 256; ++b) out.put(static_cast<char>(b));
    }
    EXPECT_EQ(wek::md5sumFile(binary.path()), "e6899eaaf06fd702f3ed3f988eb19362");

    EXPECT_EQ(wek::md5sumFile(empty.path() + ".missing"), "");
    EXPECT_EQ(wek::md5sumFile(""), "");
}

}  // namespace
