// AnswerHead.cpp

#include "AnswerHead.h"

#include "AnswerContentLength.h"
#include "Poco/String.h"
#include "WekLogger.h"

namespace wek {

namespace {

// The field of a content coding.
const char* const kContentEncoding = "Content-Encoding";

// Always returns false, so a check can log its refusal and fail in one return statement.
bool refuse(const std::string& what, const std::string& part) {
    WekLogger::error(AnswerHead::refusalLine(what, "malformed " + part));
    return false;
}

}  // namespace

bool AnswerHead::fieldsPass(const RawHeadResponse& response, bool whole, const std::string& what) {
    const std::string& bytes = response.headBytes();
    // Names are judged on the parsed response and lines on the raw bytes; the head must pass both.
    // The end is looked at last, and only for a whole head.
    if (!AnswerContentLength::namesAreTokens(response) || !AnswerContentLength::linesAreFields(bytes) ||
        (whole && !AnswerContentLength::endsAtEmptyLine(bytes)))
        return refuse(what, "field name");
    return true;
}

// Only a Malformed reading fails here. A head that gives no length passes, so the caller must
// still handle -1.
bool AnswerHead::lengthPasses(const RawHeadResponse& response, const std::string& what, long long& length) {
    // The length as the head's bytes write it, not as the library decoded it.
    if (AnswerContentLength::read(response.headBytes(), response, length) ==
        AnswerContentLength::Reading::Malformed)
        return refuse(what, "Content-Length");
    return true;
}

bool AnswerHead::transferCodingPasses(const RawHeadResponse& response, long long length, bool chunkedTaken,
                                      const std::string& what, bool& chunked) {
    // Set before any return, so the caller gets a definite value even when the head is refused.
    chunked = false;
    // Without a coding the length is not looked at. With one, a length of 120 is refused even if
    // chunkedTaken is true, since only a negative length gets past the next test.
    if (!AnswerContentLength::coded(response)) return true;
    // A length beside a coding says nothing of the body (RFC 9112 6.3): never taken.
    if (chunkedTaken && length < 0 && AnswerContentLength::chunkedOnly(response.headBytes(), response)) {
        chunked = true;
        return true;
    }
    return refuse(what, "Transfer-Encoding");
}

bool AnswerHead::contentCodingPasses(const RawHeadResponse& response, const std::string& what) {
    // The field's presence alone refuses the head, whatever its value, so even "identity" fails.
    for (const auto& field : response)
        if (Poco::icompare(field.first, kContentEncoding) == 0) return refuse(what, kContentEncoding);
    return true;
}

std::string AnswerHead::refusalLine(const std::string& what, const std::string& reason) {
    return "Refusing " + what + " from server: " + reason;
}

// The cast drops fractions of a second: a limit of 2500 ms is logged as "2 s", and one below a
// second as "0 s".
std::string AnswerHead::notCompleteLine(const std::string& what, std::chrono::steady_clock::duration limit) {
    return refusalLine(
        what, "not complete after " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s");
}

}  // namespace wek
