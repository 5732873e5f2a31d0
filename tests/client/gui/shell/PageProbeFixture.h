// PageProbeFixture.h
//
// Fixture of the page-probe tests: a trace logger capturing every line, TLS initialised for the
// process, the session's ignore flag and the certificate setting put back after each test.

#ifndef VELMORA_TEST_PAGEPROBEFIXTURE_H
#define VELMORA_TEST_PAGEPROBEFIXTURE_H

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "ClientConfigKeys.h"
#include "Poco/Net/SSLManager.h"
#include "SessionValues.h"

namespace wektest {

class PageProbeFixture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::signal(SIGPIPE, SIG_IGN);
        Poco::Net::initializeSSL();
    }

    void TearDown() override {
        wek::SessionValues::reset();
        wek::s_ignoreCertificateError.set(false);
    }

    // Texts of the captured lines containing `part`.
    std::vector<std::string> linesWith(const std::string& part) {
        std::vector<std::string> found;
        for (const CapturingChannel::Line& line : m_capture.channel().lines())
            if (line.text.find(part) != std::string::npos) found.push_back(line.text);
        return found;
    }

    ScopedCaptureLogger m_capture{"trace"};
};

}  // namespace wektest

#endif  // VELMORA_TEST_PAGEPROBEFIXTURE_H
