// TestTlsContext.h
//
// TLS for test listeners on 127.0.0.1: a self-signed certificate "CN=velmora-test" with its
// throw-away key (committed on purpose: it protects nothing), and a server context that presents
// them and asks the client for no certificate. The context does not initialise the TLS library;
// a test that needs it initialised says so itself.

#ifndef VELMORA_TEST_TESTTLSCONTEXT_H
#define VELMORA_TEST_TESTTLSCONTEXT_H

#include <sstream>

#include "Poco/Crypto/EVPPKey.h"
#include "Poco/Crypto/X509Certificate.h"
#include "Poco/Net/Context.h"

namespace wektest {

// The certificate (public part) and its key, in PEM.
inline const char* testCertificatePem() {
    return "-----BEGIN CERTIFICATE-----\n"
           "MIIDDzCCAfegAwIBAgIUEMtLZ9yxcS1mQUwi/1LP12LVV6cwDQYJKoZIhvcNAQEL\n"
           "BQAwFzEVMBMGA1UEAwwMdmVsbW9yYS10ZXN0MB4XDTI2MTIxNjA5NDAyMloXDTM2\n"
           "MTIxMzA5NDAyMlowFzEVMBMGA1UEAwwMdmVsbW9yYS10ZXN0MIIBIjANBgkqhkiG\n"
           "9w0BAQEFAAOCAQ8AMIIBCgKCAQEAwKoiDIrs0ZJdZ8TeA9tx6mM9VVKI1GRq5OZ2\n"
           "uZ37xsX+2lIdvNdjDxETdSsh6yy5o++xLj/nFjqmXBfyCpVsT3nMzw3Cmco5Gsc5\n"
           "vlQN6CiDJtEoVvefVvIHDVnbxuJBJTT1Ky/FPSyXtiJmCgkWPaey9WxBikDFbMfM\n"
           "vo5Mss7Ppi8tsmskV2432qgO1MT80I0vnHrINpDZJXD9N1W9Va2pyhFaK1PGvuKF\n"
           "iHLskGd8+IR7zFCeBZ4npFdoDjVc1WpRz5G1h0THoOvZzmJCb0siB1y/qyI4JjLZ\n"
           "UF6JmIDAaAgaDMKezgI4ZL2BSutv5kbQ8GwYGIiviaNfMtvIdQIDAQABo1MwUTAd\n"
           "BgNVHQ4EFgQUnNXnWPrA8qQxhM+Ah3SlU+ev7kwwHwYDVR0jBBgwFoAUnNXnWPrA\n"
           "8qQxhM+Ah3SlU+ev7kwwDwYDVR0TAQH/BAUwAwEB/zANBgkqhkiG9w0BAQsFAAOC\n"
           "AQEAsf7pxOMrGiAiqICRocVHZOOO6akntU4xBT0Dt1Et8tQcPW853ztIQSD0XmyG\n"
           "9IeLZ+Yqd6ef7XY5M89gjzEFTmnkU6wfSlcCl3j/kd0Mg1mFW74IzB+05Q1N+cpE\n"
           "fThr7yA3O2LTVTzFGXOM2ZI8n4tzCJwDlRGSU+acuBme9fEDZ7u4gGFHuV/ASY6c\n"
           "/9kbLT5Fp/xZtLHuAmhpX5GRJatRM11KzRWz8oFlJr/OAF5Y1tVx3lNYDXafmneP\n"
           "L4wATeOwjGAykzM1rG/F1898DGFMGuyGM9+AhGcodstZ9LJTw1BT8OoTu65WLjKT\n"
           "7JwBXGEikeRjIz7E5fsmPKo4eg==\n"
           "-----END CERTIFICATE-----\n";
}

inline const char* testPrivateKeyPem() {
    return "-----BEGIN PRIVATE KEY-----\n"
           "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQDAqiIMiuzRkl1n\n"
           "xN4D23HqYz1VUojUZGrk5na5nfvGxf7aUh2812MPERN1KyHrLLmj77EuP+cWOqZc\n"
           "F/IKlWxPeczPDcKZyjkaxzm+VA3oKIMm0ShW959W8gcNWdvG4kElNPUrL8U9LJe2\n"
           "ImYKCRY9p7L1bEGKQMVsx8y+jkyyzs+mLy2yayRXbjfaqA7UxPzQjS+cesg2kNkl\n"
           "cP03Vb1VranKEVorU8a+4oWIcuyQZ3z4hHvMUJ4FniekV2gONVzValHPkbWHRMeg\n"
           "69nOYkJvSyIHXL+rIjgmMtlQXomYgMBoCBoMwp7OAjhkvYFK62/mRtDwbBgYiK+J\n"
           "o18y28h1AgMBAAECggEADx8bUogx26YE+kDHmx5lY7vbw79ZWXAzOpmDDoEBkqGW\n"
           "Jd0Fk/2EuxlAQXU78YkeXelRavudf89lILvJZb7CFD/PTR37nNX0Iu+pjtBqkgLh\n"
           "/lEyvRas1SZkWs4nc4XtDoZIStYyQSGnm6Y6A4YgjoDDyULwpvD7/dR1s6wYBX2W\n"
           "RZRqWCRukgrBinbxUqdOkl6Sbm6Mf+6mu/IfuJSIkGpOa7OAnMYk4jqPnOJCzQKH\n"
           "b8+yAa0OVBEqWVhcwZNqBCEr4w0ivRIPizloSxhEsLBWeLU8/lUkTFW6oLLT4o0u\n"
           "9I5TPuBEgu3dTJ/GSLlhBtOFJ2t0Fhh4KNutbM/VCQKBgQD8WjbA3uYnx56NzpY1\n"
           "6ShwqY+w20aYwCspYJ9F3MZ+omks6dDGCsGsBoiJgmbPWh3CZ0xJurZAb6KTvh4V\n"
           "yETS7dfyZ38WO3J+oK9HusIoyaXqiCuTOivx0Fkt/GFXU/mGoPKorT1erSs29buG\n"
           "loOWPXlyXtlj6ii8jZM2z8/MrQKBgQDDcw4EKKxUt3YAQt3JdlYmdxYkCa5fPebX\n"
           "d6Jj0Yt+G9OVDQxeHSx0nAkeFLXqzq1YKCAam+iHHLIV2JOfWAKAMoolw0YIIxU7\n"
           "PO635q5IW4Z58uUXaQeQIbc7Gi81zqvnu9jL7jU9YZVPuJZ1KWegUKvTdFc96jA1\n"
           "NgcC0v1b6QKBgE51XgCpTLWhgtJkIJ+yVjhw/5PlGRX06XZ77Ak0kyJcLIciSx7H\n"
           "yV9KyLi4Km7dfdMrerSRsIhoLQvyWDg9g+hwumtLcl/fK8HjA5wxnJxB1awNmj60\n"
           "H2WXeaKqjTkxiqso70kyU5pUDNORozQ9J7xWcKP2iXBfJTs6aULpaZohAoGABNTP\n"
           "P+MRf3aZgCAnA1fdgU3oSjPDD6+kCSd36CfB3vgpHsIX0CvAcZF52DiC1q8NMeSs\n"
           "BnxcHxrifA/CdmnihfC54X0WOhVD7Rbwf7NAE6HPjSwn5ZA/E50BvoBDMn1NWokW\n"
           "LtRQlJfY7QOPFI5VdW0JEk0J6wni7y3KtpMomCECgYEAoCUVzbe5pDbPkAaWlheK\n"
           "ROq7CKD2caMT7tkU7iQOuLLwsmsFISBk3ZKPTKw9YMsVCdYTHE+EFfpavcrjMOdX\n"
           "XtdfjFjMR5TyMbb+H0Od2l0yJzZuNMpPaRbpfHPuJaV/e45YJhTlSNTkC8rEnIjk\n"
           "Bzk5pEM4EL6ANjvw6oqteyQ=\n"
           "-----END PRIVATE KEY-----\n";
}

// A server context with the certificate and key above, verifying no peer.
inline Poco::Net::Context::Ptr testServerContext() {
    std::istringstream certificate(testCertificatePem());
    std::istringstream key(testPrivateKeyPem());
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_NONE;
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, params);
    context->useCertificate(Poco::Crypto::X509Certificate(certificate));
    context->usePrivateKey(Poco::Crypto::EVPPKey(nullptr, &key));
    return context;
}

}  // namespace wektest

#endif  // VELMORA_TEST_TESTTLSCONTEXT_H
