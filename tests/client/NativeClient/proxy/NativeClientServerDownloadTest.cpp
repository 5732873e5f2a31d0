// Downloads from a hostile server on loopback: an answer whose body ends before its framing says,
// or comes in a coding the client does not undo, or whose head another reader may read otherwise,
// is never a download: the call fails with its line and leaves the caller's values.

#include <chrono>
#include <sstream>
#include <string>

#include "HostileTicketServer.h"
#include "NativeClientServerConnection.h"
#include "Poco/DeflatingStream.h"
#include "ServerConnectionFixture.h"
#include "SessionValues.h"

namespace {

// Each case starts its own loopback server holding one prepared raw answer, points the session at
// its port and asks a NativeClientServerConnection for the same binary element. The answers are
// built by hand from header fields and body bytes, with gzipped supplying a really compressed
// body, so that framing and head can be wrong in one exact place. A case passes when the call
// returns false, the caller's pointer and size are as before and the expected line was logged
// once.
class ServerDownloadTest : public wektest::ServerConnectionFixture {};

// `text` in the gzip format.
std::string gzipped(const std::string& text) {
    std::ostringstream out;
    Poco::DeflatingOutputStream deflating(out, Poco::DeflatingStreamBuf::STREAM_GZIP);
    deflating << text;
    // Closing writes the rest of the compressed data and the gzip trailer; without it the string
    // read next would be cut short.
    deflating.close();
    return out.str();
}

TEST_F(ServerDownloadTest, AnswerNotWholeOrNotUndoneIsNoDownload) {
    using Ending = wektest::HostileTicketServer::Ending;
    const std::string path = "/app/binary/40";
    const std::string body(40, 'b');
    const std::string refusing = "Refusing binary element " + path + " from server: ";
    // Adds only the blank line that ends the head, so the fields passed in must bring their own
    // line ends.
    const auto answerOf = [](const std::string& fields, const std::string& rest) {
        return "HTTP/1.1 200 OK\r\n" + fields + "\r\n" + rest;
    };
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    // The chunk size is hexadecimal: 28 is the 40 bytes of the body. The chunk of size 0 and the
    // blank line after it end the body properly, so cases using this text can fail only by their
    // head.
    const std::string wholeChunks = "28\r\n" + body + "\r\n0\r\n\r\n";
    const std::string packed = gzipped(body);
    struct Case {
        const char* name;
        std::string answer;
        std::string line;
    };
    // The chunk past the bound announces hex 800001, which is 8388609 bytes, but brings only 40,
    // so its line has to come from the announced size.
    const Case cases[] = {
        // Bodies that end before their framing says.
        {"chunked body cut half-way", answerOf(chunked, "28\r\n" + body.substr(0, 20)),
         refusing + "ended after 20 bytes, before its last chunk"},
        {"chunked body without its last chunk", answerOf(chunked, "28\r\n" + body + "\r\n"),
         refusing + "ended after 40 bytes, before its last chunk"},
        {"chunked body cut inside its last chunk's line", answerOf(chunked, "28\r\n" + body + "\r\n0\r\n"),
         refusing + "ended after 40 bytes, before its last chunk"},
        {"chunk longer than its size", answerOf(chunked, "8\r\nbbbbbbbbXY0\r\n\r\n"),
         refusing + "malformed chunked body"},
        {"chunk past the bound", answerOf(chunked, "800001\r\n" + body + "\r\n0\r\n\r\n"),
         refusing + "larger than " + std::to_string(wek::NativeClientServerConnection::kMaxResponseBody) +
             " bytes"},
        // Codings the client does not undo.
        {"raw gzip body",
         answerOf("Content-Encoding: gzip\r\nContent-Length: " + std::to_string(packed.size()) + "\r\n",
                  packed),
         refusing + "malformed Content-Encoding"},
        {"raw gzip body without a length", answerOf("Content-Encoding: gzip\r\n", packed),
         refusing + "malformed Content-Encoding"},
        {"coding list", answerOf("Transfer-Encoding: gzip, chunked\r\n", wholeChunks),
         refusing + "malformed Transfer-Encoding"},
        {"chunked beside a length", answerOf("Content-Length: 40\r\n" + chunked, wholeChunks),
         refusing + "malformed Transfer-Encoding"},
        {"chunked given twice", answerOf(chunked + chunked, wholeChunks),
         refusing + "malformed Transfer-Encoding"},
        // Heads another reader may read otherwise.
        {"blank before the colon of a coding", answerOf("Transfer-Encoding : chunked\r\n", wholeChunks),
         refusing + "malformed field name"},
        {"line without a colon ending the head early",
         answerOf("Content-Length: 40\r\nZ\nX-Filler: aaaa\r\n", body), refusing + "malformed field name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect the same line, so lines of an earlier case would spoil the count of
        // one below.
        m_capture.channel().clear();
        wektest::HostileTicketServer server({c.answer, std::chrono::milliseconds(0), Ending::Close});
        wek::SessionValues::setServer(false, server.port());
        wek::NativeClientServerConnection connection("127.0.0.1", std::chrono::seconds(10));
        // A pointer to a local variable and a size of -7 cannot come out of a download, so a write
        // to either shows.
        unsigned char untouched = 0;
        unsigned char* data = &untouched;
        int size = -7;
        EXPECT_FALSE(connection.downloadBinaryResource(path, data, size));
        // Frees a buffer the call may have handed out after all; the test keeps delete[] away from
        // the local variable.
        if (data != &untouched) delete[] data;
        EXPECT_EQ(data, &untouched);
        EXPECT_EQ(size, -7);
        EXPECT_EQ(linesWith(c.line).size(), 1u) << c.line;
    }
}

}  // namespace
