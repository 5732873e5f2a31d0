// TLS set-up: defaults of the openSSL keys, client keys taken from server keys, and the
// passphrase kept out of files and logs.

#include "../config/ConfigTestSupport.h"
#include "WekLogger.h"
#include "WekSSLSupport.h"
#include "TestFiles.h"

using testing::HasSubstr;
using testing::Not;

namespace {

class SSLSupportTest : public wektest::ConfigTest {
protected:
    std::string value(const std::string& key) { return m_layered->getString(key, "<unset>"); }
    const std::string kCipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH:!RC4:!aNULL:!SSLv3:!EDH:+AES256:+RSA";
    const std::string kPassphraseKey = "openSSL.server.privateKeyPassphraseHandler.options.password";
};

TEST_F(SSLSupportTest, EmptyConfigurationGetsEveryDefaultAndEightClientCopies) {
    ASSERT_TRUE(wek::initializeSSLSupport(m_config.get()));

    EXPECT_EQ(value("openSSL.client.verificationMode"), "relaxed");
    EXPECT_EQ(value("openSSL.server.verificationMode"), "none");
    EXPECT_EQ(value("openSSL.server.cipherList"), kCipherList);
    EXPECT_EQ(value("openSSL.server.requireTLSv1_2"), "true");
    EXPECT_EQ(value("openSSL.fips"), "false");
    for (wek::ConfigStringValue* row : wek::OPENSSL_CONFIG_DEFAULTS_ARRAY)
        EXPECT_NE(value(row->key()), "<unset>") << row->key();
    const std::string passphrase = value(kPassphraseKey);
    EXPECT_EQ(passphrase.size(), 12u);

    const std::pair<const char*, std::string> copied[] = {
        {"openSSL.client.verificationDepth", "9"},
        {"openSSL.client.loadDefaultCAFile", "true"},
        {"openSSL.client.cipherList", kCipherList},
        {"openSSL.client.privateKeyPassphraseHandler.name", "KeyFileHandler"},
        {"openSSL.client.privateKeyPassphraseHandler.options.password", passphrase},
        {"openSSL.client.requireTLSv1_0", "false"},
        {"openSSL.client.requireTLSv1_1", "false"},
        {"openSSL.client.requireTLSv1_2", "true"},
    };
    for (const auto& c : copied) EXPECT_EQ(value(c.first), c.second) << c.first;
    for (const char* key : {"openSSL.client.privateKeyFile", "openSSL.client.certificateFile",
                            "openSSL.client.invalidCertificateHandler.name"})
        EXPECT_EQ(value(key), "<unset>") << key;

    int copies = 0;
    for (const std::string& line : lines())
        if (line.rfind("  Copy ", 0) == 0) ++copies;
    EXPECT_EQ(copies, 8);
    EXPECT_FALSE(lines(Poco::Message::PRIO_INFORMATION).empty());
}

TEST_F(SSLSupportTest, ConfiguredKeysKeepTheirValuesAndFeedTheClient) {
    struct Case {
        const char* xml;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"<openSSL><server><cipherList>HIGH</cipherList></server></openSSL>", "openSSL.client.cipherList",
         "HIGH"},
        {"<openSSL><client><cipherList>MEDIUM</cipherList></client></openSSL>", "openSSL.client.cipherList",
         "MEDIUM"},
        {"<openSSL><client><cipherList>MEDIUM</cipherList></client></openSSL>", "openSSL.server.cipherList",
         "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH:!RC4:!aNULL:!SSLv3:!EDH:+AES256:+RSA"},
        {"<openSSL><server><certificateFile>/etc/srv.pem</certificateFile></server></openSSL>",
         "openSSL.client.certificateFile", "/etc/srv.pem"},
        {"<openSSL><server><verificationMode>strict</verificationMode></server></openSSL>",
         "openSSL.client.verificationMode", "relaxed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        TearDown();
        SetUp();
        addFile("velmora-client.xml", c.xml);
        ASSERT_TRUE(wek::initializeSSLSupport(m_config.get()));
        EXPECT_EQ(value(c.key), c.expected);
    }
}

TEST_F(SSLSupportTest, PassphraseReachesNoFileAndNoLogLine) {
    wek::WekLogger::m_featureTrace = ~0ULL;
    ASSERT_TRUE(wek::initializeSSLSupport(m_config.get()));
    const std::string passphrase = value(kPassphraseKey);
    ASSERT_EQ(passphrase.size(), 12u);

    std::string error;
    const std::string path = m_dir + "user.xml";
    ASSERT_TRUE(m_config->writeConfigFile(path, false, error, true, false)) << error;
    const std::string written = wektest::readFile(path);
    EXPECT_THAT(written, HasSubstr("<cipherList>"));
    EXPECT_THAT(written, Not(HasSubstr(passphrase)));
    for (const std::string& line : lines()) EXPECT_THAT(line, Not(HasSubstr(passphrase)));
}

}  // namespace
