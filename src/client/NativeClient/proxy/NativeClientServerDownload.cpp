// NativeClientServerDownload.cpp
//
// NativeClientServerConnection: the download of a binary resource and the chunked body it may
// come in.

#include <cerrno>
#include <cstring>
#include <memory>

#include "AnswerDeadline.h"
#include "AnswerHead.h"
#include "ChunkedBody.h"
#include "NativeClientServerConnection.h"
#include "Poco/Buffer.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPResponse.h"
#include "RawHeadResponse.h"
#include "WekLogger.h"

namespace wek {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

bool NativeClientServerConnection::readChunkedBody(Poco::Net::HTTPClientSession& session,
                                                   const std::string& what, std::string& body,
                                                   Clock::time_point deadline, Clock::duration limit) {
    // The library's own chunk reader ends a body cut anywhere as if it were whole: the chunks are
    // read here, from the bytes the session read ahead and then from its connection.
    ChunkedBody chunked(static_cast<std::size_t>(kMaxResponseBody));
    Poco::Buffer<char> held(0);
    session.drainBuffer(held);
    chunked.take(held.begin(), held.size());
    // One receive (at most one time-out) per step: the deadline bounds the whole body.
    char piece[kTicketReadChunk];
    while (chunked.state() == ChunkedBody::State::More && Clock::now() < deadline) {
        const int received = session.socket().receiveBytes(piece, sizeof piece);
        if (received <= 0) break;  // the connection ended
        chunked.take(piece, static_cast<std::size_t>(received));
    }
    switch (chunked.state()) {
        case ChunkedBody::State::Whole:
            // Past the deadline the body is not taken, also when it ended only then.
            if (Clock::now() < deadline) {
                body.swap(chunked.data());
                return true;
            }
            break;
        case ChunkedBody::State::Malformed:
            WekLogger::error(AnswerHead::refusalLine(what, "malformed chunked body"));
            return false;
        case ChunkedBody::State::TooLarge:
            WekLogger::error(tooLargeLine(what));
            return false;
        case ChunkedBody::State::More:
            if (Clock::now() < deadline) {
                WekLogger::error(AnswerHead::refusalLine(what, "ended after " +
                                                                   std::to_string(chunked.data().size()) +
                                                                   " bytes, before its last chunk"));
                return false;
            }
            break;
    }
    WekLogger::error(AnswerHead::notCompleteLine(what, limit));
    return false;
}

bool NativeClientServerConnection::downloadBinaryResource(std::string path, unsigned char*& data, int& size) {
    std::unique_ptr<Poco::Net::HTTPClientSession> session(connectSession(SessionValues::get()));
    if (!session) {
        WekLogger::critical("Session gone, can't download binary element: " + path);
        return false;
    }
    const std::string what = "binary element " + path;
    AnswerDeadline watch;
    RawHeadResponse response;
    try {
        session->setTimeout(Poco::Timespan(kTicketTimeoutSeconds, 0));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path,
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        session->sendRequest(request);
        const Clock::time_point deadline = Clock::now() + m_answerLimit;
        watch.arm(session->socket(), deadline);
        std::istream& in = session->receiveResponse(response);
        if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK) {
            WekLogger::warning("Can't access " + path + ", reason " + response.getReason());
            return false;
        }
        // The head as the ticket answer's is judged; the library frames the body by the length it
        // read, taken only when the head's own bytes write the same number, or by its chunks,
        // read here.
        long long length = -1;
        bool chunked = false;
        if (!AnswerHead::fieldsPass(response, true, what) ||
            !AnswerHead::lengthPasses(response, what, length) ||
            !AnswerHead::transferCodingPasses(response, length, true, what, chunked) ||
            !AnswerHead::contentCodingPasses(response, what))
            return false;
        std::string body;
        if (chunked) {
            if (!readChunkedBody(*session, what, body, deadline, m_answerLimit)) return false;
        } else {
            if (!readResponseBodyUntil(in, length, what, body, deadline, m_answerLimit)) return false;
            if (length >= 0 && body.size() != static_cast<size_t>(length)) {
                WekLogger::error("Binary element " + path + " ended after " + std::to_string(body.size()) +
                                 " of " + std::to_string(length) + " bytes");
                return false;
            }
        }
        data = new unsigned char[body.size()];
        std::memcpy(data, body.data(), body.size());
        size = static_cast<int>(body.size());
        return true;
    } catch (const Poco::Exception& e) {
        // A length the library cannot read ends the head's reading with an exception too.
        long long length = -1;
        if (watch.passed())
            WekLogger::error(AnswerHead::notCompleteLine(what, m_answerLimit));
        else if (AnswerHead::fieldsPass(response, false, what) &&
                 AnswerHead::lengthPasses(response, what, length))
            WekLogger::critical("Can't get data connection to server: " + e.displayText());
    } catch (...) {
        WekLogger::critical("Can't get data connection to server: '" + std::string(std::strerror(errno)) +
                            "'");
    }
    return false;
}

}  // namespace wek
