// WekFallbackCertificate.cpp

#include "WekFallbackCertificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace wek {

namespace {

// Random bits of the serial number (positive, below 2^63 as the standards ask).
constexpr int kSerialBits = 63;
constexpr long kSecondsPerDay = 24L * 60 * 60;

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* object) const { Free(object); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

void require(bool ok, const char* step) {
    if (!ok)
        throw std::runtime_error(std::string("Can't make the fallback certificate: ") + step + " failed");
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    require(size > 0 && data != nullptr, "reading the PEM text");
    return std::string(data, static_cast<size_t>(size));
}

PKeyPtr makeKey() {
    PKeyPtr key(EVP_RSA_gen(kFallbackKeyBits));
    require(key != nullptr, "RSA key generation");
    return key;
}

X509Ptr makeCertificate(EVP_PKEY* key) {
    X509Ptr certificate(X509_new());
    require(certificate != nullptr, "X509_new");
    require(X509_set_version(certificate.get(), 2) == 1, "X509_set_version");
    BignumPtr serial(BN_new());
    require(serial != nullptr && BN_rand(serial.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1,
            "serial number");
    require(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) != nullptr,
            "serial number");
    require(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) != nullptr, "validity");
    require(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kFallbackValidDays * kSecondsPerDay) !=
                nullptr,
            "validity");
    require(X509_set_pubkey(certificate.get(), key) == 1, "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(certificate.get());
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(kFallbackCommonName), -1, -1,
                                       0) == 1,
            "subject name");
    require(X509_set_issuer_name(certificate.get(), name) == 1, "issuer name");
    require(X509_sign(certificate.get(), key, EVP_sha256()) > 0, "X509_sign");
    return certificate;
}

}  // namespace

FallbackKeyPair makeFallbackKeyPair() {
    PKeyPtr key = makeKey();
    X509Ptr certificate = makeCertificate(key.get());
    FallbackKeyPair pair;
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    require(keyBio != nullptr && PEM_write_bio_PKCS8PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0,
                                                               nullptr, nullptr) == 1,
            "writing the key");
    pair.keyPem = bioText(keyBio.get());
    BioPtr certificateBio(BIO_new(BIO_s_mem()));
    require(certificateBio != nullptr && PEM_write_bio_X509(certificateBio.get(), certificate.get()) == 1,
            "writing the certificate");
    pair.certificatePem = bioText(certificateBio.get());
    return pair;
}

}  // namespace wek
