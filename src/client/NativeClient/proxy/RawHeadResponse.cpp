// RawHeadResponse.cpp

#include "RawHeadResponse.h"

#include <string>

#include "KeepingStreamBuf.h"
#include "Poco/Net/NetException.h"

namespace wek {

// Parses through a temporary stream whose buffer records into m_headBytes what the library takes
// from `in`; the check afterwards catches a head cut short that the parser still accepted.
void RawHeadResponse::read(std::istream& in) {
    m_headBytes.clear();
    KeepingStreamBuf keeping(*in.rdbuf(), m_headBytes, kMaxHeadBytes);
    std::istream keptIn(&keeping);
    Poco::Net::HTTPResponse::read(keptIn);
    if (keeping.overflowed())
        throw Poco::Net::MessageException("HTTP answer head longer than " + std::to_string(kMaxHeadBytes) +
                                          " bytes");
}

}  // namespace wek
