// ConfigTestSupport.h
//
// Fixture of the configuration tests: a layered configuration built like the program's (a
// writable application layer, then the resource file and the user file as real XML files in a
// temporary directory), a registry object over it, and a logger that captures every line.
// The registry is emptied again after each test, so tests may declare settings of their own.

#ifndef VELMORA_TEST_CONFIGTESTSUPPORT_H
#define VELMORA_TEST_CONFIGTESTSUPPORT_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "TestTempDir.h"
#include "CapturingChannel.h"
#include "Poco/AutoPtr.h"
#include "Poco/File.h"
#include "Poco/Path.h"
#include "Poco/Util/LayeredConfiguration.h"
#include "Poco/Util/MapConfiguration.h"
#include "Poco/Util/XMLConfiguration.h"
#include "WekBaseConfig.h"

namespace wektest {

class TestConfig : public wek::WekBaseConfig {
public:
    using wek::WekBaseConfig::WekBaseConfig;
    const char* getConfTag(int index) override {
        static const char* const tags[] = {"Client", "openSSL", nullptr};
        return index >= 0 && index < 2 ? tags[index] : nullptr;
    }
};

class ConfigTest : public testing::Test {
protected:
    // Where the application's own values live; searched before the files.
    static constexpr int kApplicationPriority = -100;

    void SetUp() override {
        m_tempDir.reset(new TempDir("velmora-config"));
        ASSERT_FALSE(m_tempDir->path().empty());
        m_dir = m_tempDir->path();
        m_layered = new Poco::Util::LayeredConfiguration;
        m_layered->addWriteable(new Poco::Util::MapConfiguration, kApplicationPriority);
        m_config.reset(new TestConfig(*m_layered));
        wek::WekBaseConfig::m_baseConfig = m_config.get();
    }

    void TearDown() override {
        wek::WekBaseConfig::m_baseConfig = nullptr;
        wek::WekBaseConfig::resetRegistry();
        m_config.reset();
        m_tempDir.reset();
    }

    // Writes `xml` (the children of the root element) as a file and adds it as the next file
    // layer, the way the start-up adds the resource file and then the user's file.
    std::string addFile(const std::string& name, const std::string& xml) {
        const std::string path = m_dir + name;
        std::ofstream(path) << "<config>" << xml << "</config>\n";
        wek::WekBaseConfig::addConfigFileLayer(*m_layered, new Poco::Util::XMLConfiguration(path));
        return path;
    }

    // Every captured line's text, in order.
    std::vector<std::string> lines() { return m_capture.channel().texts(); }

    // The texts of the captured lines of one priority, in order.
    std::vector<std::string> lines(Poco::Message::Priority priority) {
        std::vector<std::string> texts;
        for (const CapturingChannel::Line& line : m_capture.channel().lines())
            if (line.priority == priority) texts.push_back(line.text);
        return texts;
    }

    void clearLines() { m_capture.channel().clear(); }

    ScopedCaptureLogger m_capture{"trace", "configtest"};
    std::unique_ptr<TempDir> m_tempDir;
    std::string m_dir;
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> m_layered;
    std::unique_ptr<TestConfig> m_config;
};

}  // namespace wektest

#endif  // VELMORA_TEST_CONFIGTESTSUPPORT_H
