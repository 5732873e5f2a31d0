// MyInvalidCertificateHandler.cpp

#include "MyInvalidCertificateHandler.h"

#include <atomic>

#include "ClientConfigKeys.h"
#include "Poco/Net/VerificationErrorArgs.h"
#include "SessionValues.h"
#include "WekLogger.h"

namespace wek {

namespace {
// Shared by all handlers in the process and atomic, because handshakes may run on several threads.
std::atomic<bool> s_warnedInvalidSSLCertificate{false};
}

MyInvalidCertificateHandler::MyInvalidCertificateHandler() : Poco::Net::InvalidCertificateHandler(false) {}

MyInvalidCertificateHandler::~MyInvalidCertificateHandler() = default;

void MyInvalidCertificateHandler::onInvalidCertificate(const void*,
                                                       Poco::Net::VerificationErrorArgs& errorCert) {
    // exchange() returns the old value, so when several handshakes fail at once just one of them
    // logs. The decision below is still made anew for every failure, so a changed setting takes
    // effect at the next one.
    if (!s_warnedInvalidSSLCertificate.exchange(true))
        WekLogger::warning("Received invalid ssl certificate notification");
    // The user's choice: this session's flag, or the setting (also given on the command line).
    errorCert.setIgnoreError(getSessionIgnoreSSLErrors() || s_ignoreCertificateError.get());
}

bool MyInvalidCertificateHandler::warnedInvalidSSLCertificate() {
    return s_warnedInvalidSSLCertificate.load();
}

}  // namespace wek
