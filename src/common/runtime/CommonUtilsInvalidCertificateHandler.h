// CommonUtilsInvalidCertificateHandler.h
//
// The client side's handler of certificates that fail verification: it keeps the verification
// error in force, so the TLS handshake of that connection fails. No state, no log line.
//
//     Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> handler =
//         new CommonUtilsInvalidCertificateHandler;
//     Poco::Net::SSLManager::instance().initializeClient(nullptr, handler, context);

#ifndef WEK_COMMONUTILSINVALIDCERTIFICATEHANDLER_H
#define WEK_COMMONUTILSINVALIDCERTIFICATEHANDLER_H

#include "Poco/Net/InvalidCertificateHandler.h"

namespace wek {

class CommonUtilsInvalidCertificateHandler : public Poco::Net::InvalidCertificateHandler {
public:
    // A handler for the client side (registers with the SSL manager's client events).
    CommonUtilsInvalidCertificateHandler();
    ~CommonUtilsInvalidCertificateHandler() override;

    // Leaves the error's ignore flag unset: the certificate stays refused.
    void onInvalidCertificate(const void* sender, Poco::Net::VerificationErrorArgs& errorCert) override;
};

}  // namespace wek

#endif  // WEK_COMMONUTILSINVALIDCERTIFICATEHANDLER_H
