// WekSSLSupport.cpp

#include "WekSSLSupport.h"

#include <openssl/crypto.h>

#include <memory>
#include <random>

#include "ConfigEntry.h"
#include "ConfigPasswordValue.h"
#include "Poco/Exception.h"
#include "WekClientContext.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekPortProbe.h"

namespace wek {

namespace {

// Prepares the TLS configuration before the TLS manager reads it. The setting objects and the
// random passphrase come into being during static initialisation; nothing reaches the
// configuration until initializeSSLSupport calls runSetup. That makes two passes: the first
// registers the rows of the defaults table and writes those the configuration lacks, the second
// copies server values to client keys still unset. The second relies on the first, because a
// server default must be in place before a client key can inherit it.
constexpr unsigned int kFlagsExposedMarked = CONF_FLAGS_EXPOSED_MARKED_SHADOW;
constexpr unsigned int kFlagsExposedAlways = 0x86;
constexpr unsigned int kFlagsPassphrase = 0x81;
constexpr unsigned int kFlagsHandlerName = 0x101;
constexpr unsigned int kFlagsExposedShadow = 0x6;
// Settings made for one client pass only.
constexpr unsigned int kFlagsTemporary = 0x1;
constexpr size_t kPassphraseLength = 12;

// The key-file passphrase default: random per process, so no passphrase is built into the program.
std::string makePassphrase() {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::random_device device;
    // The distribution includes both ends, and sizeof counts the terminating NUL: 57 characters
    // give sizeof 58, so the highest index is 56, the final '9'. With sizeof - 1 the NUL could be
    // drawn into the passphrase.
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::string text;
    for (size_t i = 0; i < kPassphraseLength; ++i) text += alphabet[pick(device)];
    return text;
}

// This client key has a row of its own. Without it the second pass of runSetup would hand it the
// server's "none".
ConfigStringValue s_sslClientVerificationMode("openSSL.client.verificationMode", "relaxed",
                                              kFlagsExposedMarked, WEK_COMP_SSL);
ConfigStringValue s_sslServerVerificationMode("openSSL.server.verificationMode", "none", kFlagsExposedMarked,
                                              WEK_COMP_SSL);
ConfigStringValue s_sslServerVerificationDepth("openSSL.server.verificationDepth", "9", kFlagsExposedMarked,
                                               WEK_COMP_SSL);
ConfigStringValue s_sslServerLoadDefaultCAFile("openSSL.server.loadDefaultCAFile", "true",
                                               kFlagsExposedMarked, WEK_COMP_SSL);
// In OpenSSL's list syntax "!" removes suites for good, while "+" adds nothing and only moves
// matching suites already listed to the end. The position of an entry therefore matters. The
// client key inherits this text when it is unset.
ConfigStringValue s_sslServerCipherList(
    "openSSL.server.cipherList", "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH:!RC4:!aNULL:!SSLv3:!EDH:+AES256:+RSA",
    kFlagsExposedAlways, WEK_COMP_SSL);
ConfigStringValue s_sslServerPreferServerCiphers("openSSL.server.preferServerCiphers", "true",
                                                 kFlagsExposedMarked, WEK_COMP_SSL);
// Goes together with the handler name below: Poco's KeyFileHandler takes the passphrase from this
// options key.
ConfigPasswordValue s_sslServerPassphrase("openSSL.server.privateKeyPassphraseHandler.options.password",
                                          makePassphrase(), kFlagsPassphrase, WEK_COMP_SSL);
ConfigPasswordValue s_sslServerPassphraseHandler("openSSL.server.privateKeyPassphraseHandler.name",
                                                 "KeyFileHandler", kFlagsHandlerName, WEK_COMP_SSL);
ConfigStringValue s_sslServerCacheSessions("openSSL.server.cacheSessions", "false", kFlagsExposedShadow,
                                           WEK_COMP_SSL);
ConfigStringValue s_sslServerExtendedVerification("openSSL.server.extendedVerification", "false",
                                                  kFlagsExposedMarked, WEK_COMP_SSL);
ConfigStringValue s_sslServerRequireTLSv1_0("openSSL.server.requireTLSv1_0", "false", kFlagsExposedMarked,
                                            WEK_COMP_SSL);
ConfigStringValue s_sslServerRequireTLSv1_1("openSSL.server.requireTLSv1_1", "false", kFlagsExposedMarked,
                                            WEK_COMP_SSL);
ConfigStringValue s_sslServerRequireTLSv1_2("openSSL.server.requireTLSv1_2", "true", kFlagsExposedMarked,
                                            WEK_COMP_SSL);
ConfigStringValue s_sslFips("openSSL.fips", "false", kFlagsExposedMarked, WEK_COMP_SSL);

// Matches by ending, so the server and client forms of a key both count.
// "openSSL.client.privateKeyPassphraseHandler.name" matches,
// "openSSL.client.invalidCertificateHandler.name" does not.
bool isPassphraseKey(const std::string& key) {
    auto endsWith = [&](const std::string& tail) {
        // The size test comes first because the subtraction is unsigned and would wrap for a key
        // shorter than the tail.
        return key.size() >= tail.size() && key.compare(key.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith("privateKeyPassphraseHandler.options.password") ||
           endsWith("privateKeyPassphraseHandler.name");
}

// The registered setting of `key`, or a new unregistered one (owned by `temporary`).
ConfigEntry* settingFor(const std::string& key, std::unique_ptr<ConfigStringValue>& temporary) {
    if (ConfigEntry* entry = WekBaseConfig::getConfigEntry(key)) return entry;
    // A new setting for a passphrase key must be of the password type, as its registered
    // counterpart is.
    if (isPassphraseKey(key))
        temporary.reset(new ConfigPasswordValue(key, "", kFlagsTemporary, WEK_COMP_SSL));
    else
        temporary.reset(new ConfigStringValue(key, "", kFlagsTemporary, WEK_COMP_SSL));
    temporary->get();
    // The caller gets a plain pointer that is valid only as long as `temporary` holds the object.
    return temporary.get();
}

void runSetup() {
    WekLogger::trace("SSL config settings: ");
    for (ConfigStringValue* row : OPENSSL_CONFIG_DEFAULTS_ARRAY) {
        if (!row->isRegistered()) {
            row->ensureRegistered();
        } else if (WekBaseConfig::getConfigEntry(row->key()) != row) {
            // A registry made anew (a test's): the row takes that configuration's value again.
            row->loadConfig();
            WekBaseConfig::registerConfigEntry(row);
        }
        // A value already configured wins over the table. The trace line names the key alone,
        // since some rows hold passwords.
        if (!row->inConfigSet()) {
            WekLogger::trace("  Use default " + row->key());
            row->setToConfig();
        }
    }
    for (const char* clientKey : s_clientSSLKeys) {
        std::string serverKey = clientKey;
        // ".client." and ".server." are both 8 characters: "openSSL.client.cipherList" is changed
        // from index 7. A key without ".client." would make replace throw std::out_of_range, which
        // ends the set-up.
        serverKey.replace(serverKey.find(".client."), 8, ".server.");
        std::unique_ptr<ConfigStringValue> serverTemporary;
        std::unique_ptr<ConfigStringValue> clientTemporary;
        ConfigEntry* server = settingFor(serverKey, serverTemporary);
        ConfigEntry* client = settingFor(clientKey, clientTemporary);
        // The private key file, certificate file and invalid-certificate handler have no server
        // row in the table, so they are copied only when the server key itself was configured.
        if (server->inConfigSet() && !client->inConfigSet()) {
            client->setString(server->value());
            client->setToConfig();
            WekLogger::trace("  Copy " + serverKey + " to " + clientKey);
        }
    }
    WekLogger::information(OpenSSL_version(OPENSSL_VERSION));
}

}  // namespace

// Keep the number of rows equal to kSSLDefaultsCount: a missing one would leave a null pointer
// that runSetup dereferences.
ConfigStringValue* const OPENSSL_CONFIG_DEFAULTS_ARRAY[kSSLDefaultsCount] = {
    &s_sslClientVerificationMode,  &s_sslServerVerificationMode,
    &s_sslServerVerificationDepth, &s_sslServerLoadDefaultCAFile,
    &s_sslServerCipherList,        &s_sslServerPreferServerCiphers,
    &s_sslServerPassphrase,        &s_sslServerPassphraseHandler,
    &s_sslServerCacheSessions,     &s_sslServerExtendedVerification,
    &s_sslServerRequireTLSv1_0,    &s_sslServerRequireTLSv1_1,
    &s_sslServerRequireTLSv1_2,    &s_sslFips,
};

// Each entry must contain ".client.", from which runSetup derives the server key.
const char* const s_clientSSLKeys[kSSLClientKeyCount] = {
    "openSSL.client.privateKeyFile",
    "openSSL.client.certificateFile",
    "openSSL.client.verificationMode",
    "openSSL.client.verificationDepth",
    "openSSL.client.loadDefaultCAFile",
    "openSSL.client.cipherList",
    "openSSL.client.privateKeyPassphraseHandler.name",
    "openSSL.client.privateKeyPassphraseHandler.options.password",
    "openSSL.client.invalidCertificateHandler.name",
    "openSSL.client.requireTLSv1_0",
    "openSSL.client.requireTLSv1_1",
    "openSSL.client.requireTLSv1_2",
};

bool initializeSSLSupport(WekBaseConfig*) {
    // The port probe (below this layer) builds its contexts here too, with the client's floor.
    setPortProbeContextMaker(&makeClientContext);
    // No exception leaves this function. The probe's context maker is set before the try block, so
    // it stays in place even when the result is false.
    try {
        runSetup();
        return true;
    } catch (const Poco::Exception& e) {
        // Poco::Exception derives from std::exception, so its handler has to come first for
        // displayText to be used.
        WekLogger::error("Error setting up SSL, " + e.displayText());
    } catch (const std::exception& e) {
        WekLogger::error(std::string("Error setting up SSL, ") + e.what());
    } catch (...) {
        WekLogger::error("Error setting up SSL, unknown exception received");
    }
    return false;
}

}  // namespace wek
