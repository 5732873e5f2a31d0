// Key and certificate files of the TLS set-up: the file check, the search of the bare names in
// their directories in order, the fallback pair (made fresh, private, never through a link) and
// the check of a file setting that ties them together.

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../config/ConfigTestSupport.h"
#include "ConfigStringValue.h"
#include "TestFiles.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekSSLSupport.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Runs the test in its own working directory "<temp>/app", with the other search directories
// beside and above it; the previous working directory comes back at the end.
class SSLKeyFilesTest : public wektest::ConfigTest {
protected:
    void SetUp() override {
        wektest::ConfigTest::SetUp();
        wek::resetSSLKeyFileState();
        wek::WekLogger::m_featureTrace = ~0ULL;
        m_previous = fs::current_path();
        m_app = m_dir + "app";
        for (const std::string& dir :
             {m_dir + "Resources", m_app, m_app + "/Resources", m_app + "/MacOS", m_dir + "MacOS"})
            fs::create_directories(dir);
        fs::current_path(m_app);
    }
    void TearDown() override {
        fs::current_path(m_previous);
        wek::resetSSLKeyFileState();
        wek::WekLogger::m_featureTrace = 0;
        wektest::ConfigTest::TearDown();
    }
    // The search directory `index` as a path from the test's own directory.
    std::string searchDir(int index) const {
        const char* const dirs[] = {"Resources", "app/Resources", "app/MacOS", "MacOS", ""};
        return m_dir + dirs[index];
    }
    static void write(const std::string& path, const std::string& text = "pem") {
        std::ofstream(path) << text;
    }
    static unsigned mode(const std::string& path) {
        struct stat status;
        return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    fs::path m_previous;
    std::string m_app;
};

TEST_F(SSLKeyFilesTest, FileCheckTable) {
    write(m_dir + "readable.pem");
    write(m_dir + "locked.pem");
    ::chmod((m_dir + "locked.pem").c_str(), 0);
    write(m_dir + "groupOnly.pem");
    ::chmod((m_dir + "groupOnly.pem").c_str(), 0040);
    fs::create_directory(m_dir + "dir.pem");
    fs::create_symlink(m_dir + "readable.pem", m_dir + "link.pem");
    struct Case {
        const char* name;
        bool result;
        bool notReadable;
    };
    const Case cases[] = {
        {"readable.pem", true, false}, {"missing.pem", false, false},  {"dir.pem", false, false},
        {"locked.pem", false, true},   {"groupOnly.pem", false, true}, {"link.pem", true, false},
    };
    for (const Case& c : cases) {
        bool notReadable = !c.notReadable;
        EXPECT_EQ(wek::checkFilePath(m_dir + c.name, notReadable), c.result) << c.name;
        EXPECT_EQ(notReadable, c.notReadable) << c.name;
    }
}

TEST_F(SSLKeyFilesTest, BareNameIsFoundInTheFirstSearchDirectoryThatHasIt) {
    // Round i puts the file into search directories i and later: directory i must win.
    for (int first = 0; first < wek::kCertificateSearchDirCount - 1; ++first) {
        const std::string name = "key" + std::to_string(first) + ".pem";
        for (int dir = first; dir < wek::kCertificateSearchDirCount - 1; ++dir)
            write(searchDir(dir) + "/" + name);
        std::string file = name;
        EXPECT_TRUE(wek::locateCertificate(file)) << name;
        EXPECT_EQ(file, std::string(wek::s_certificateSearchDirs[first]) + "/" + name);
    }
    // The last directory is /etc.
    std::string system = "passwd";
    ASSERT_TRUE(fs::exists("/etc/passwd"));
    EXPECT_TRUE(wek::locateCertificate(system));
    EXPECT_EQ(system, "/etc/passwd");
}

TEST_F(SSLKeyFilesTest, WhatIsNoReadableFileIsPassedOverAndOnlyBareNamesAreSearched) {
    // A directory in the first place and an unreadable file in the second: the third has it.
    fs::create_directory(searchDir(0) + "/cert.pem");
    write(searchDir(1) + "/cert.pem");
    ::chmod((searchDir(1) + "/cert.pem").c_str(), 0);
    write(searchDir(2) + "/cert.pem");
    std::string file = "cert.pem";
    EXPECT_TRUE(wek::locateCertificate(file));
    EXPECT_EQ(file, "./MacOS//cert.pem");

    write(m_app + "/here.pem");
    std::string here = "here.pem";
    EXPECT_TRUE(wek::locateCertificate(here));
    EXPECT_EQ(here, "here.pem");

    // Missing everywhere; and a name with a directory part is never searched, although the
    // search directories hold its file name.
    for (const std::string missing : {"nowhere.pem", "sub/cert.pem"}) {
        std::string asked = missing;
        EXPECT_FALSE(wek::locateCertificate(asked)) << missing;
        EXPECT_EQ(asked, missing);
    }
}

// Reads a PEM file with OpenSSL.
EVP_PKEY* readKey(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return nullptr;
    EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    return key;
}
X509* readCertificate(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return nullptr;
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    return certificate;
}
// Whether the two files hold a working pair: an RSA key and a certificate for it.
bool isPair(const std::string& keyPath, const std::string& certPath) {
    EVP_PKEY* key = readKey(keyPath);
    X509* certificate = readCertificate(certPath);
    const bool pair = key && certificate && EVP_PKEY_base_id(key) == EVP_PKEY_RSA &&
                      X509_check_private_key(certificate, key) == 1;
    EVP_PKEY_free(key);
    X509_free(certificate);
    return pair;
}

TEST_F(SSLKeyFilesTest, FallbackPairIsMadeFreshPrivateAndOnce) {
    const std::string keyPath = m_app + "/defaultErrorKey.pem";
    const std::string certPath = m_app + "/defaultErrorCert.pem";
    ASSERT_TRUE(wek::writeErrorCerts());
    EXPECT_TRUE(isPair(keyPath, certPath));
    EXPECT_EQ(mode(keyPath), 0600u);
    EXPECT_EQ(mode(certPath), 0600u);
    EXPECT_THAT(wektest::readFile(keyPath), HasSubstr("-----BEGIN PRIVATE KEY-----"));
    EXPECT_THAT(lines(Poco::Message::PRIO_ERROR), ElementsAre("Installing error private key at " + keyPath,
                                                              "Installing error certificate at " + certPath));
    for (const std::string& line : lines()) EXPECT_THAT(line, testing::Not(HasSubstr("PRIVATE KEY")));

    // Present and readable: kept as they are, and the lines come once per process.
    const std::string key = wektest::readFile(keyPath);
    clearLines();
    ASSERT_TRUE(wek::writeErrorCerts());
    EXPECT_EQ(wektest::readFile(keyPath), key);
    EXPECT_TRUE(lines().empty());

    // Half a pair: both are made anew, so that they belong together again.
    fs::remove(certPath);
    ASSERT_TRUE(wek::writeErrorCerts());
    EXPECT_NE(wektest::readFile(keyPath), key);
    EXPECT_TRUE(isPair(keyPath, certPath));
    EXPECT_FALSE(wek::g_sslDisabled);

    // Another process (a reset) makes another key.
    wek::resetSSLKeyFileState();
    fs::remove(keyPath);
    fs::remove(certPath);
    ASSERT_TRUE(wek::writeErrorCerts());
    EXPECT_NE(wektest::readFile(keyPath), key);
}

TEST_F(SSLKeyFilesTest, WhatStandsInTheWayDisablesTls) {
    const std::string keyPath = m_app + "/defaultErrorKey.pem";
    const std::string certPath = m_app + "/defaultErrorCert.pem";
    const std::string outside = m_dir + "outside.pem";
    struct Case {
        const char* name;
        void (*arrange)(const std::string& key, const std::string& cert, const std::string& outside);
        bool keyInTheWay;
    };
    const Case cases[] = {
        {"directory as the key",
         [](const std::string& k, const std::string&, const std::string&) { fs::create_directory(k); }, true},
        {"unreadable certificate",
         [](const std::string&, const std::string& c, const std::string&) {
             write(c);
             ::chmod(c.c_str(), 0);
         },
         false},
        {"link as the key",
         [](const std::string& k, const std::string&, const std::string& o) {
             write(o, "someone else's");
             fs::create_symlink(o, k);
         },
         true},
        {"dangling link as the certificate",
         [](const std::string&, const std::string& c, const std::string& o) {
             fs::create_symlink(o + ".new", c);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wek::resetSSLKeyFileState();
        clearLines();
        c.arrange(keyPath, certPath, outside);
        EXPECT_FALSE(wek::writeErrorCerts());
        EXPECT_TRUE(wek::g_sslDisabled);
        EXPECT_THAT(lines(Poco::Message::PRIO_CRITICAL),
                    ElementsAre("Can't access '" + (c.keyInTheWay ? keyPath : certPath) +
                                "'.  Disabling openssl/https acccess"));
        EXPECT_FALSE(fs::exists(outside + ".new"));
        if (fs::exists(outside)) {
            EXPECT_EQ(wektest::readFile(outside), "someone else's");
        }
        std::error_code ignored;
        fs::remove_all(keyPath, ignored);
        fs::remove_all(certPath, ignored);
    }
}

TEST_F(SSLKeyFilesTest, UnwritableDirectoryDisablesTls) {
    // Nobody, root included, creates files in /proc.
    fs::current_path("/proc");
    EXPECT_FALSE(wek::writeErrorCerts());
    EXPECT_TRUE(wek::g_sslDisabled);
    EXPECT_THAT(lines(Poco::Message::PRIO_CRITICAL),
                ElementsAre("Can't write to '/proc/defaultErrorKey.pem'.  Disabling openssl/https acccess"));
}

TEST_F(SSLKeyFilesTest, SettingCheckTakesTheFoundPathOrInstallsTheFallback) {
    // Default name, found in the second search directory.
    wek::ConfigStringValue byDefault("openSSL.client.privateKeyFile", "defaultKey.pem", 0x1,
                                     wek::WEK_COMP_SSL);
    write(searchDir(1) + "/defaultKey.pem");
    bool usedDefault = false;
    EXPECT_TRUE(wek::processSSLKeyFileConfig(byDefault, usedDefault, "private key"));
    EXPECT_TRUE(usedDefault);
    const std::string found = byDefault.value();
    EXPECT_EQ(found.front(), '/');
    EXPECT_TRUE(fs::equivalent(found, searchDir(1) + "/defaultKey.pem")) << found;
    EXPECT_THAT(lines(Poco::Message::PRIO_NOTICE),
                ElementsAre("openSSL.client.privateKeyFile not defined in config file, using default",
                            "Setting private key file path (openSSL.client.privateKeyFile) to " + found));
    EXPECT_FALSE(wek::g_sslError);

    // Configured and present: kept.
    const std::string configuredPath = m_dir + "configured.pem";
    write(configuredPath);
    addFile("velmora-client.xml",
            "<openSSL><client><certificateFile>" + configuredPath + "</certificateFile></client></openSSL>");
    wek::ConfigStringValue configured("openSSL.client.certificateFile", "defaultCert.pem", 0x1,
                                      wek::WEK_COMP_SSL);
    usedDefault = false;
    clearLines();
    EXPECT_TRUE(wek::processSSLKeyFileConfig(configured, usedDefault, "certificate"));
    EXPECT_FALSE(usedDefault);
    EXPECT_TRUE(lines(Poco::Message::PRIO_NOTICE).empty());
    EXPECT_THAT(lines(), testing::Contains(HasSubstr("Configured certificate file path "
                                                     "(openSSL.client.certificateFile) = " +
                                                     configuredPath)));

    // Configured but unreadable: refused, nothing installed.
    ::chmod(configuredPath.c_str(), 0);
    clearLines();
    EXPECT_FALSE(wek::processSSLKeyFileConfig(configured, usedDefault, "certificate"));
    EXPECT_THAT(lines(Poco::Message::PRIO_CRITICAL),
                ElementsAre("File " + configuredPath + " is not readable."));
    EXPECT_TRUE(wek::g_sslError);
    EXPECT_FALSE(fs::exists(m_app + "/defaultErrorKey.pem"));

    // Missing everywhere: the error is kept and the fallback installed.
    wek::resetSSLKeyFileState();
    fs::remove(configuredPath);
    clearLines();
    EXPECT_TRUE(wek::processSSLKeyFileConfig(configured, usedDefault, "certificate"));
    EXPECT_TRUE(wek::g_sslError);
    EXPECT_EQ(wek::g_sslErrorString, "File " + configuredPath + " not found.");
    EXPECT_THAT(lines(Poco::Message::PRIO_CRITICAL), ElementsAre("File " + configuredPath + " not found."));
    EXPECT_TRUE(isPair(m_app + "/defaultErrorKey.pem", m_app + "/defaultErrorCert.pem"));

    // Once installed, every check passes at once.
    clearLines();
    wek::ConfigStringValue another("openSSL.client.certificateFile", "nowhere.pem", 0x1, wek::WEK_COMP_SSL);
    EXPECT_TRUE(wek::processSSLKeyFileConfig(another, usedDefault, "certificate"));
    EXPECT_TRUE(lines().empty());

    // A missing default name names the key.
    wek::resetSSLKeyFileState();
    wek::ConfigStringValue missingDefault("openSSL.client.privateKeyFile", "absentKey.pem", 0x1,
                                          wek::WEK_COMP_SSL);
    EXPECT_TRUE(wek::processSSLKeyFileConfig(missingDefault, usedDefault, "private key"));
    EXPECT_EQ(wek::g_sslErrorString, "openSSL.client.privateKeyFile not found (absentKey.pem)");
}

}  // namespace
