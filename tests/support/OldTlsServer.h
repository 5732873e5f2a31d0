// OldTlsServer.h
//
// For tests of the client's minimum TLS protocol: a TLS server on 127.0.0.1 that speaks TLS 1.0
// and 1.1 only, and a loosened system policy under which the TLS library itself would let those
// versions through, so that only the client's own floor can refuse them.
//
// The server accepts one connection at a time on its own thread, completes the handshake and
// counts those that succeeded (any thread may read the count); it speaks no HTTP. The policy
// holds for every context made while it lives, in the whole process; its end puts back the
// library's defaults.

#ifndef VELMORA_TEST_OLDTLSSERVER_H
#define VELMORA_TEST_OLDTLSSERVER_H

#include <gtest/gtest.h>
#include <openssl/conf.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "Poco/Net/SecureServerSocket.h"
#include "Poco/Net/SecureStreamSocket.h"
#include "TestTempDir.h"
#include "TestTlsContext.h"

namespace wektest {

class LoosenedTlsPolicy {
public:
    LoosenedTlsPolicy() { load(kLoosened); }
    ~LoosenedTlsPolicy() { load(kUsual); }
    LoosenedTlsPolicy(const LoosenedTlsPolicy&) = delete;
    LoosenedTlsPolicy& operator=(const LoosenedTlsPolicy&) = delete;

private:
    static constexpr const char* kLoosened =
        "openssl_conf = test_conf\n[test_conf]\nssl_conf = test_ssl\n[test_ssl]\nsystem_default = test_sys\n"
        "[test_sys]\nMinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n";
    // No system default at all: the library's own defaults again (the one named section is
    // applied to no context).
    static constexpr const char* kUsual =
        "openssl_conf = test_conf\n[test_conf]\nssl_conf = test_ssl\n[test_ssl]\nunused = test_unused\n"
        "[test_unused]\nMinProtocol = TLSv1.2\n";

    void load(const char* text) {
        const std::string path = m_dir.file("openssl.cnf");
        std::ofstream(path) << text;
        OPENSSL_init_ssl(0, nullptr);
        EXPECT_EQ(CONF_modules_load_file(path.c_str(), nullptr, 0), 1) << "OpenSSL policy not loaded";
    }

    TempDir m_dir{"velmora-tls-policy"};
};

class OldTlsServer {
public:
    OldTlsServer() : m_socket(Poco::Net::SocketAddress("127.0.0.1", 0), 64, serverContext()) {
        m_thread = std::thread([this] { serve(); });
    }
    ~OldTlsServer() {
        m_stop = true;
        m_thread.join();
    }
    OldTlsServer(const OldTlsServer&) = delete;
    OldTlsServer& operator=(const OldTlsServer&) = delete;

    std::uint16_t port() const { return m_socket.address().port(); }
    // Handshakes completed so far.
    int handshakes() const { return m_handshakes; }

private:
    // How long the server waits for a connection before it looks at the stop mark again, and
    // for the client's bytes after a handshake.
    static constexpr long kPollMicros = 50000;
    static constexpr long kReadSeconds = 5;

    static Poco::Net::Context::Ptr serverContext() {
        Poco::Net::Context::Ptr context = testServerContext();
        SSL_CTX* ssl = context->sslContext();
        SSL_CTX_set_security_level(ssl, 0);
        SSL_CTX_set_min_proto_version(ssl, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ssl, TLS1_1_VERSION);
        SSL_CTX_set_cipher_list(ssl, "ALL:@SECLEVEL=0");
        return context;
    }
    void serve() {
        while (!m_stop) {
            try {
                if (!m_socket.poll(Poco::Timespan(0, kPollMicros), Poco::Net::Socket::SELECT_READ)) continue;
                Poco::Net::SecureStreamSocket peer = m_socket.acceptConnection();
                peer.setReceiveTimeout(Poco::Timespan(kReadSeconds, 0));
                if (peer.completeHandshake() == 1) ++m_handshakes;
                char buffer[256];
                peer.receiveBytes(buffer, sizeof buffer);
            } catch (const Poco::Exception&) {
            }
        }
    }

    Poco::Net::SecureServerSocket m_socket;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_handshakes{0};
    std::thread m_thread;
};

}  // namespace wektest

#endif  // VELMORA_TEST_OLDTLSSERVER_H
