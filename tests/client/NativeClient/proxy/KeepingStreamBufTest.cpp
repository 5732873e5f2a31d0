// The stream buffer that keeps the bytes a reader takes: peeks are not kept, a put-back byte is
// dropped from the copy and read again, another byte put back is refused, and the bound ends the
// stream.

#include <gtest/gtest.h>

#include <istream>
#include <sstream>
#include <string>

#include "KeepingStreamBuf.h"

namespace {

TEST(KeepingStreamBufTest, KeepsWhatIsTakenOnce) {
    std::istringstream source("abcdef");
    std::string kept;
    wek::KeepingStreamBuf keeping(*source.rdbuf(), kept, 64);
    std::istream in(&keeping);
    EXPECT_EQ(in.peek(), 'a');
    EXPECT_EQ(kept, "");
    EXPECT_EQ(in.get(), 'a');
    EXPECT_EQ(in.get(), 'b');
    EXPECT_EQ(kept, "ab");
    in.putback('b');
    EXPECT_TRUE(in.good());
    EXPECT_EQ(kept, "a");
    EXPECT_EQ(in.get(), 'b');
    EXPECT_EQ(kept, "ab");
    // Only the byte taken last goes back, as itself.
    in.putback('x');
    EXPECT_TRUE(in.bad());
    EXPECT_EQ(kept, "ab");
    EXPECT_EQ(source.get(), 'c');
    EXPECT_FALSE(keeping.overflowed());
}

TEST(KeepingStreamBufTest, EndsAtItsBound) {
    struct Case {
        const char* text;
        std::size_t limit;
        const char* kept;
        bool overflowed;
    };
    const Case cases[] = {
        {"abc", 4, "abc", false},
        // Asked for a fourth byte, whether or not the source has one.
        {"abc", 3, "abc", true},
        {"abcd", 3, "abc", true},
        {"", 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream source(c.text);
        std::string kept;
        wek::KeepingStreamBuf keeping(*source.rdbuf(), kept, c.limit);
        std::istream in(&keeping);
        std::string read;
        for (int ch = in.get(); ch != std::char_traits<char>::eof(); ch = in.get())
            read.push_back(static_cast<char>(ch));
        EXPECT_EQ(read, c.kept);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(keeping.overflowed(), c.overflowed);
    }
}

}  // namespace
