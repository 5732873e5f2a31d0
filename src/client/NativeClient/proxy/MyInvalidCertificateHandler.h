// MyInvalidCertificateHandler.h
//
// The client side's handler of server certificates that fail verification, installed with the
// TLS manager by the server connection. The first failure of the process writes the warning
// "Received invalid ssl certificate notification"; the certificate is accepted only while
// certificate errors are ignored for the current session (getSessionIgnoreSSLErrors) or by the
// setting "Client.IgnoreCertificateError", otherwise
// the verification error stands and the TLS handshake fails. Called on whatever thread performs
// the handshake.

#ifndef WEK_MYINVALIDCERTIFICATEHANDLER_H
#define WEK_MYINVALIDCERTIFICATEHANDLER_H

#include "Poco/Net/InvalidCertificateHandler.h"

namespace wek {

class MyInvalidCertificateHandler : public Poco::Net::InvalidCertificateHandler {
public:
    // Registers with the TLS manager's client-side verification events.
    MyInvalidCertificateHandler();
    ~MyInvalidCertificateHandler() override;

    void onInvalidCertificate(const void* sender, Poco::Net::VerificationErrorArgs& errorCert) override;

    // Whether the warning has been written in this process.
    static bool warnedInvalidSSLCertificate();
};

}  // namespace wek

#endif  // WEK_MYINVALIDCERTIFICATEHANDLER_H
