// How the client reads an answer's framing on its own: whether a head's bytes are field lines
// alone ending at their empty line, which transfer coding a download undoes, and the chunks of a
// chunked body, whole or in pieces of any size.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "AnswerContentLength.h"
#include "ChunkedBody.h"
#include "Poco/Net/HTTPResponse.h"

namespace {

using wek::AnswerContentLength;
using wek::ChunkedBody;

// The two answers are independent: a line Z without a colon fails the first even if the head ends
// properly. The first line counts as the status line even when empty, so the ending is looked for
// after it: HTTP/1.1, an empty line and then more text passes the first check but not the second.
// Folded lines need a field before them.
TEST(AnswerFramingTest, HeadIsFieldLinesEndingAtTheEmptyLine) {
    struct Case {
        std::string head;
        bool fields;
        bool ended;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", true, true},
        {"HTTP/1.1 200 OK\n\n", true, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nX:\r\n fold\r\n\tfold\r\n\r\n", true, true},
        // Lines that are no field line.
        {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nZ\n", false, false},
        {"HTTP/1.1 200 OK\r\nZ\r\nContent-Length: 6\r\n\r\n", false, true},
        {"HTTP/1.1 200 OK\r\n: v\r\n\r\n", false, true},
        {"HTTP/1.1 200 OK\r\n fold first\r\n\r\n", false, true},
        {"HTTP/1.1 200 OK\r\nName : v\r\n\r\n", false, true},
        // Heads that did not end at their first empty line, or not at all.
        {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n", true, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nX: a", true, false},
        {"\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", false, false},
        {"\nX.: +\nContent-Length: 9\r\n\r\n", false, true},
        {" HTTP/1.1 200 OK\r\n\r\n", false, true},
        {"HTTP/1.1\r\n\r\n200 OK\r\n\r\n", true, false},
        {"HTTP/1.1 200 OK", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(AnswerContentLength::linesAreFields(c.head), c.fields);
        EXPECT_EQ(AnswerContentLength::endsAtEmptyLine(c.head), c.ended);
    }
}

// The coding is undone only if the header appears once with the single value chunked; case and
// surrounding blanks do not matter. Repeated headers, lists and folded values are turned down,
// even where the coding they name is chunked.
TEST(AnswerFramingTest, OnlyChunkedAloneIsUndone) {
    struct Case {
        const char* fields;
        bool chunked;
    };
    const Case cases[] = {
        {"Transfer-Encoding: chunked\r\n", true},
        {"transfer-encoding:  CHUNKED \r\n", true},
        {"", false},
        {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", false},
        {"Transfer-Encoding: gzip, chunked\r\n", false},
        {"Transfer-Encoding: chunked, gzip\r\n", false},
        {"Transfer-Encoding: identity\r\n", false},
        {"Transfer-Encoding:\r\n", false},
        {"Transfer-Encoding:\r\n chunked\r\n", false},
        // An encoded word the library decodes to "chunked".
        {"Transfer-Encoding: =?us-ascii?Q?chunked?=\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // An empty fields string gives a head of just the status line and the empty line, the case
        // with no such header.
        const std::string head = std::string("HTTP/1.1 200 OK\r\n") + c.fields + "\r\n";
        std::istringstream in(head);
        Poco::Net::HTTPResponse response;
        response.read(in);
        // Both views of the head are passed: for the encoded word the library's value reads
        // chunked, and only the raw text shows that something else was sent.
        EXPECT_EQ(AnswerContentLength::chunkedOnly(head, response), c.chunked);
    }
}

TEST(AnswerFramingTest, ChunkedBodyIsReadWholeOrRefused) {
    using State = ChunkedBody::State;
    struct Case {
        const char* name;
        std::string bytes;
        State state;
        std::string data;  // the data once whole
    };
    // Sizes are hexadecimal: A is 10 bytes, 00B is 11, and 10 is 16, exactly the bound used below.
    // A size of 11 is 17 and is refused at its size line, before any data; 16 bytes followed by a
    // chunk of 1 are refused too. The size of 24 F digits does not fit in 64 bits and must come
    // out as too large, not wrap to a small number.
    const Case cases[] = {
        {"empty body", "0\r\n\r\n", State::Whole, ""},
        {"two chunks", "3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n", State::Whole, "abc0123456789"},
        {"bare line feeds", "3\nabc\n0\n\n", State::Whole, "abc"},
        {"extension, trailer, upper-case digits and leading zeros",
         "00B;name=\"v\"\r\nhello world\r\n0;x\r\nTrailer: t\r\nMore: m\r\n\r\n", State::Whole,
         "hello world"},
        {"bytes after the end are not taken", "1\r\na\r\n0\r\n\r\nGARBAGE", State::Whole, "a"},
        {"up to the bound", "10\r\n0123456789abcdef\r\n0\r\n\r\n", State::Whole, "0123456789abcdef"},
        // Cut anywhere: more is needed.
        {"nothing", "", State::More, ""},
        {"size line", "3", State::More, ""},
        {"data", "3\r\nab", State::More, ""},
        {"data's line end", "3\r\nabc\r", State::More, ""},
        {"without the last chunk", "3\r\nabc\r\n", State::More, ""},
        {"inside the trailer", "0\r\nTrailer: t\r\n", State::More, ""},
        {"before the last line feed", "0\r\n\r", State::More, ""},
        // Framing broken.
        {"no size", "\r\nabc\r\n0\r\n\r\n", State::Malformed, ""},
        {"blank before the size", " 3\r\nabc\r\n0\r\n\r\n", State::Malformed, ""},
        {"not hexadecimal", "g\r\n", State::Malformed, ""},
        {"sign", "+3\r\nabc\r\n", State::Malformed, ""},
        {"data longer than its size", "3\r\nabcd\r\n0\r\n\r\n", State::Malformed, ""},
        {"carriage return alone in the size line", "3\rabc", State::Malformed, ""},
        {"carriage return alone ending the body", "0\r\n\rx", State::Malformed, ""},
        // Past the bound of 16 bytes.
        {"one chunk past the bound", "11\r\n", State::TooLarge, ""},
        {"two chunks past the bound", "10\r\n0123456789abcdef\r\n1\r\n", State::TooLarge, ""},
        {"a size past any number", "FFFFFFFFFFFFFFFFFFFFFFFF", State::TooLarge, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, and one byte at a time.
        ChunkedBody whole(16);
        whole.take(c.bytes.data(), c.bytes.size());
        ChunkedBody bytewise(16);
        // Goes on feeding bytes after the outcome is settled, so a finished or refused body must
        // ignore further calls: in the GARBAGE row seven of them come after the end.
        for (const char b : c.bytes) bytewise.take(&b, 1);
        EXPECT_EQ(whole.state(), c.state);
        EXPECT_EQ(bytewise.state(), c.state);
        // Holds for unfinished and refused bodies too: how the bytes were cut must not show in the
        // data.
        EXPECT_EQ(whole.data(), bytewise.data());
        EXPECT_LE(whole.data().size(), 16u);
        // In other states data() may hold part of a body, for instance the ab of a cut chunk, so
        // the expected text is compared for whole bodies only.
        if (c.state == State::Whole) {
            EXPECT_EQ(whole.data(), c.data);
        }
    }
}

}  // namespace
